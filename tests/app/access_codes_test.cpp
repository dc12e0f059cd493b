#include "app/accesscodes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/qelapp.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;

class AccessCodeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("access_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path() const { return (dir_ / "settings.ini").string(); }
  std::string FileText() const {
    std::ifstream in(Path());
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static constexpr uint32_t kFast = 8;  // iterations: the tests check the logic, not the cost
  fs::path dir_;
};

// Codes stored before the hash came from the crypto library keep working:
// the stored form is PBKDF2-HMAC-SHA-256 as published (RFC 7914 / RFC 6070
// style vectors with salt "salt").
TEST_F(AccessCodeStore, StoredHashesOfPublishedVectorsGrantTheirLevel) {
  SettingsStore store(Path());
  ASSERT_TRUE(store.SetString(AccessCodes::kSection, "level3",
                              "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
  ASSERT_TRUE(store.SetString(AccessCodes::kSection, "level9",
                              "pbkdf2-sha256$2$73616c74$ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"));
  AccessCodes codes(store);
  EXPECT_TRUE(codes.AnyConfigured());
  EXPECT_EQ(codes.Match("passwd"), 3);
  EXPECT_EQ(codes.Match("password"), 9);
  EXPECT_EQ(codes.Match("Passwd"), std::nullopt);
}

TEST_F(AccessCodeStore, TypedTextsMatchExactlyTheirLevel) {
  SettingsStore store(Path());
  AccessCodes codes(store);
  ASSERT_TRUE(codes.Set(2, "Ab3$", kFast));
  ASSERT_TRUE(codes.Set(7, "zz 9", kFast));
  struct Case {
    const char* typed;
    std::optional<int> level;
  };
  const Case cases[] = {
      {"Ab3$", 2}, {"zz 9", 7},
      {"ab3$", std::nullopt},   // letter case counts
      {"AB3$", std::nullopt},
      {"Ab3$ ", std::nullopt},  // nothing is trimmed
      {" Ab3$", std::nullopt},  {"Ab3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(codes.Match(c.typed), c.level);
  }
  // Another store on the same file reads the same codes.
  SettingsStore again(Path());
  EXPECT_EQ(AccessCodes(again).Match("zz 9"), 7);
}

TEST_F(AccessCodeStore, TheFileHoldsNoCodeInTheClearAndEachLevelItsOwnSalt) {
  SettingsStore store(Path());
  AccessCodes codes(store);
  ASSERT_TRUE(codes.Set(1, "Same", kFast));
  ASSERT_TRUE(codes.Set(3, "Same", kFast));
  const std::string text = FileText();
  EXPECT_EQ(text.find("Same"), std::string::npos);
  const std::string one = store.GetString(AccessCodes::kSection, "level1");
  const std::string three = store.GetString(AccessCodes::kSection, "level3");
  EXPECT_NE(one, three);
  EXPECT_EQ(one.rfind("pbkdf2-sha256$8$", 0), 0u) << one;
  // Two levels with one code: the later level in the compare order wins.
  EXPECT_EQ(codes.Match("Same"), 3);
}

TEST_F(AccessCodeStore, RefusedCodesAndLevelsLeaveTheStoreAsItWas) {
  SettingsStore store(Path());
  AccessCodes codes(store);
  ASSERT_TRUE(codes.Set(5, "Good", kFast));
  const std::string before = store.GetString(AccessCodes::kSection, "level5");
  struct Case {
    int level;
    std::string code;
  };
  const Case refused[] = {{0, "Good"}, {4, "Good"}, {11, "Good"}, {5, "abc"}, {5, std::string(64, 'x')},
                          {5, "tab\there"}, {5, "caf\xc3\xa9"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.level);
    EXPECT_FALSE(codes.Set(c.level, c.code, kFast));
  }
  EXPECT_EQ(store.GetString(AccessCodes::kSection, "level5"), before);
  EXPECT_EQ(store.Keys(AccessCodes::kSection).size(), 1u);
}

// A change whose save failed is dropped: the next save of another setting
// writes neither it nor its undo over what another program stored meanwhile.
TEST_F(AccessCodeStore, AFailedSaveLeavesNothingPendingForTheNextSave) {
  SettingsStore store(Path());
  AccessCodes codes(store);
  ASSERT_TRUE(codes.Set(5, "Old1", kFast));
  ASSERT_TRUE(codes.Set(6, "Gone", kFast));
  // The file cannot be read for a while (a FIFO in its place): both saves fail.
  fs::remove(Path());
  ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);
  EXPECT_FALSE(codes.Set(5, "New1", kFast));
  EXPECT_FALSE(codes.Clear(6));
  EXPECT_EQ(codes.Match("Old1"), 5);
  EXPECT_EQ(codes.Match("Gone"), 6);
  // Meanwhile the administrator sets level 5 from the shell, into a new file.
  fs::remove(Path());
  {
    SettingsStore shell(Path());
    ASSERT_TRUE(AccessCodes(shell).Set(5, "Shel", kFast));
  }
  ASSERT_TRUE(store.SetString("ports", "COM1", "/dev/ttyS0"));
  ASSERT_TRUE(store.Save()) << store.LastError();
  SettingsStore reread(Path());
  const AccessCodes stored(reread);
  EXPECT_EQ(stored.Match("Shel"), 5);
  EXPECT_EQ(stored.Match("Old1"), std::nullopt);
  EXPECT_EQ(stored.Match("New1"), std::nullopt);
  bool found = true;
  reread.GetString(AccessCodes::kSection, "level6", &found);
  EXPECT_FALSE(found);
}

TEST_F(AccessCodeStore, DamagedStoredValuesGrantNothing) {
  SettingsStore store(Path());
  AccessCodes codes(store);
  EXPECT_FALSE(codes.AnyConfigured());
  ASSERT_TRUE(codes.Set(6, "Code", kFast));
  const std::string good = store.GetString(AccessCodes::kSection, "level6");
  const std::vector<std::string> damaged = {
      "Code",                                   // a code written in the clear
      "",
      "pbkdf2-sha256$8$zz$" + good.substr(good.rfind('$') + 1),  // salt not hex
      good.substr(0, good.size() - 2),          // hash cut short
      "pbkdf2-sha256$0" + good.substr(good.find('$', 15)),       // no iterations
      "md5$8$00$00",
  };
  for (const auto& value : damaged) {
    SCOPED_TRACE(value);
    store.SetString(AccessCodes::kSection, "level6", value);
    EXPECT_EQ(codes.Match("Code"), std::nullopt);
    EXPECT_FALSE(codes.AnyConfigured());
  }
}

TEST_F(AccessCodeStore, AnAdministratorSetsACodeFromStandardInput) {
  SettingsStore store(Path());
  std::istringstream in("Zq9!\n");
  std::ostringstream out;
  EXPECT_EQ(SetAccessCodeFrom(store, 9, in, out), 0);
  EXPECT_EQ(out.str().find("Zq9!"), std::string::npos);
  SettingsStore reread(Path());
  EXPECT_EQ(AccessCodes(reread).Match("Zq9!"), 9);

  std::istringstream shortCode("ab\n"), nothing("");
  std::ostringstream msg;
  EXPECT_NE(SetAccessCodeFrom(store, 9, shortCode, msg), 0);
  EXPECT_NE(SetAccessCodeFrom(store, 9, nothing, msg), 0);
  EXPECT_EQ(AccessCodes(store).Match("Zq9!"), 9);
}

// At a terminal the code is asked for twice; each prompt line is ended
// (the typed line ending is not echoed) and the store's path is named.
TEST_F(AccessCodeStore, AtATerminalTheCodeIsTypedTwice) {
  struct Case {
    const char* name;
    const char* typed;
    bool stored;
  };
  const Case cases[] = {
      {"same twice", "Zq9!\nZq9!\n", true},
      {"second differs", "Zq9!\nZq9?\n", false},
      {"second missing", "Zq9!\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path());
    SettingsStore store(Path());
    std::istringstream in(c.typed);
    std::ostringstream out;
    EXPECT_EQ(SetAccessCodeFrom(store, 3, in, out, true), c.stored ? 0 : 1);
    const std::string said = out.str();
    EXPECT_EQ(said.find("Zq9"), std::string::npos);
    EXPECT_EQ(said.rfind("Access code for level 3: \nThe same code again: \n", 0), 0u) << said;
    EXPECT_EQ(said.find(Path()) != std::string::npos, c.stored) << said;
    SettingsStore reread(Path());
    EXPECT_EQ(AccessCodes(reread).Match("Zq9!"), c.stored ? std::optional<int>(3) : std::nullopt);
  }
}

// A running program's login takes a code set meanwhile by the shell command.
TEST_F(AccessCodeStore, ACodeSetWhileTheProgramRunsCountsAfterAReread) {
  SettingsStore running(Path());
  const AccessCodes codes(running);
  EXPECT_FALSE(codes.AnyConfigured());
  SettingsStore shell(Path());
  ASSERT_TRUE(AccessCodes(shell).Set(6, "Late1", kFast));
  codes.Reread();
  EXPECT_EQ(codes.Match("Late1"), 6);
}

TEST(CommandLine, SwitchesAsTheStartUpReadsThem) {
  struct Case {
    std::vector<std::string> args;
    StartMode mode;
    int level = 0;
    std::string generation = "mirot";
  };
  const Case cases[] = {
      {{}, StartMode::RunWindow},
      {{"/RegServer"}, StartMode::EndAtOnce},
      {{"-regserver"}, StartMode::EndAtOnce},
      {{"-UNREGSERVER"}, StartMode::EndAtOnce},
      {{"x", "/UnregServer"}, StartMode::EndAtOnce},
      // Only as the last thing on the command line.
      {{"/RegServer", "x"}, StartMode::RunWindow},
      {{"RegServer"}, StartMode::RunWindow},
      {{"/Embedding"}, StartMode::RunWithoutWindow},
      {{"-Automation", "more"}, StartMode::RunWithoutWindow},
      {{"--simulated"}, StartMode::Simulated},
      {{"--simulated=novar", "--level", "10"}, StartMode::Simulated, 10, "novar"},
      {{"--trace", "--simulated=kavel", "--level=3"}, StartMode::Simulated, 3, "kavel"},
      {{"--trace"}, StartMode::RunWindow},
      {{"--set-access-code", "3"}, StartMode::SetAccessCode, 3},
      // Setting a code wherever the option stands, with the trace beside it.
      {{"--trace", "--set-access-code", "3"}, StartMode::SetAccessCode, 3},
      {{"--set-access-code", "5", "--trace"}, StartMode::SetAccessCode, 5},
      {{"--trace", "--set-access-code=10"}, StartMode::SetAccessCode, 10},
      {{"--help"}, StartMode::Help},
      {{"-h", "--simulated"}, StartMode::Help},
      // Help wherever it stands, whatever else the line holds.
      {{"--trace", "--help"}, StartMode::Help},
      {{"--simulated=novar", "--level", "3", "-h"}, StartMode::Help},
      {{"--set-access-code", "3", "--help"}, StartMode::Help},
      {{"--bogus", "--help"}, StartMode::Help},
      {{"/Embedding", "-h"}, StartMode::Help},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const StartRequest r = ParseCommandLine(c.args);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.error, "");
    if (c.mode == StartMode::SetAccessCode || c.mode == StartMode::Simulated) {
      EXPECT_EQ(r.level, c.level);
    }
    if (c.mode == StartMode::Simulated) {
      EXPECT_EQ(r.generation, c.generation);
    }
  }
}

// A command line the program refuses: what is wrong, as the first line on
// standard error.
struct BadLine {
  std::vector<std::string> args;
  std::string error;
};
const BadLine kBadLines[] = {
    {{"--bogus"}, "unknown option --bogus"},
    {{"-x"}, "unknown option -x"},
    {{"--simulated", "--levle", "3"}, "unknown option --levle"},
    {{"--simulated=foo"}, "--simulated: \"foo\" is not a chip generation (kavel, mirot, novar)"},
    {{"--simulated=", "--level", "3"}, "--simulated: \"\" is not a chip generation (kavel, mirot, novar)"},
    {{"--simulated", "--level", "4"}, "--level: 4 is not a user level (1, 2, 3, 5-10)"},
    {{"--simulated", "--level=11"}, "--level: 11 is not a user level (1, 2, 3, 5-10)"},
    {{"--simulated", "--level", "two"}, "--level: \"two\" is not a user level (1, 2, 3, 5-10)"},
    {{"--simulated", "--level"}, "--level: no level given"},
    // Only the simulated run skips the login.
    {{"--level", "3"}, "--level: only with --simulated (a real run asks for the access code)"},
    {{"--set-access-code"}, "--set-access-code: no level given"},
    {{"--set-access-code", "4"}, "--set-access-code: 4 is not a user level (1, 2, 3, 5-10)"},
    {{"--set-access-code", "0"}, "--set-access-code: 0 is not a user level (1, 2, 3, 5-10)"},
    {{"--set-access-code", "1x"}, "--set-access-code: \"1x\" is not a user level (1, 2, 3, 5-10)"},
    {{"--set-access-code", "3", "5"}, "--set-access-code: one level only, not also 5"},
    {{"--trace", "--set-access-code"}, "--set-access-code: no level given"},
    {{"--trace", "--set-access-code", "4"}, "--set-access-code: 4 is not a user level (1, 2, 3, 5-10)"},
    {{"--set-access-code", "3", "--set-access-code", "5"}, "--set-access-code: one level only, not also 5"},
    {{"--trace", "--set-access-code", "3", "--bogus"}, "unknown option --bogus"},
    {{"--simulated", "--set-access-code", "3"}, "--set-access-code: not with --simulated"},
    {{"--set-access-code", "3", "--level", "2"}, "--set-access-code: not with --level"},
    {{"/Embedding", "--set-access-code", "3"}, "--set-access-code: one level only, not also /Embedding"},
};

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  return joined;
}

TEST(CommandLine, EachBadArgumentIsNamed) {
  for (const auto& c : kBadLines) {
    SCOPED_TRACE(Joined(c.args));
    const StartRequest r = ParseCommandLine(c.args);
    EXPECT_EQ(r.mode, StartMode::BadArguments);
    EXPECT_EQ(r.error, c.error);
  }
}

// The program's output and exit status for a command line.
struct Said {
  std::string text;  // standard output and standard error
  int status = -1;
};
Said RunProgram(const std::vector<std::string>& args, const char* redirect) {
  std::string command = "'" MEDRANA_PROGRAM "'";
  for (const auto& a : args) command += " '" + a + "'";
  command += redirect;
  Said said;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return said;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) said.status = WEXITSTATUS(status);
  return said;
}

// Help after other options: the usage on standard output, status 0, and
// nothing else (no window is needed, none is asked for).
TEST(CommandLine, TheProgramGivesItsHelpWhereverTheOptionStands) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--trace", "--help"},
                                               std::vector<std::string>{"--simulated=kavel", "--level", "3", "-h"}}) {
    SCOPED_TRACE(Joined(args));
    const Said out = RunProgram(args, " 2>/dev/null");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.text.rfind("usage: medrana", 0), 0u) << out.text;
    EXPECT_EQ(RunProgram(args, " 2>&1 >/dev/null").text, "") << "nothing on standard error";
  }
}

// The program sets a code whatever other option stands before or after the
// one that asks for it; the code comes from standard input.
TEST(CommandLine, TheProgramSetsACodeWhereverTheOptionStands) {
  char name[] = "/tmp/medrana-setcode-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string dir = name;
  const std::string settings = dir + "/settings.ini";
  {
    std::ofstream code(dir + "/code.txt");
    code << "Zq9!x\n";
  }
  ASSERT_EQ(::setenv("MEDRANA_SETTINGS", settings.c_str(), 1), 0);
  struct Line {
    std::vector<std::string> args;
    const char* level;
  } lines[] = {{{"--trace", "--set-access-code", "3"}, "3"}, {{"--set-access-code", "5", "--trace"}, "5"}};
  for (const Line& line : lines) {
    SCOPED_TRACE(Joined(line.args));
    const Said out = RunProgram(line.args, (" <'" + dir + "/code.txt' 2>&1").c_str());
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find(std::string("Access code of level ") + line.level + " stored in " + settings),
              std::string::npos)
        << out.text;
  }
  ::unsetenv("MEDRANA_SETTINGS");
  SettingsStore store(settings);
  EXPECT_EQ(AccessCodes(store).Match("Zq9!x"), 5) << "the last level given the code wins";
  fs::remove_all(dir);
}

// The program itself: the error line, then the usage, exit status 2 (one
// line of each kind of fault: the table above covers every text).
TEST(CommandLine, TheProgramNamesTheBadArgumentBeforeTheUsageAndExitsWithTwo) {
  for (const auto& c : {kBadLines[0], kBadLines[3], kBadLines[5], kBadLines[9], kBadLines[11], kBadLines[18]}) {
    SCOPED_TRACE(Joined(c.args));
    const Said out = RunProgram(c.args, " 2>&1 >/dev/null");
    const std::string& said = out.text;
    EXPECT_EQ(out.status, 2) << said;
    EXPECT_EQ(said.substr(0, said.find('\n')), "medrana: " + c.error);
    EXPECT_NE(said.find("\nusage: medrana"), std::string::npos) << said;
  }
}

}  // namespace
