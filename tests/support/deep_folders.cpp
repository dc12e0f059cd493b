// A test program that draws windows runs, when MEDRANA_TEST_DEEP_FOLDERS is
// set (to anything but empty or "0"), as a user with long folder names runs
// the program: it starts itself again from a folder 200 characters deep,
//   <temp>/medrana-deep-<pid>/<long names>/program/<the test program>
// with its working folder <...>/work and TMPDIR <...>/tmp beside it, so that
// both folders the program looks for its data files in, and every scratch
// folder a test makes under the temporary folder, are that deep. The first
// process waits for the second, removes the folders and ends as it ended.
//
// Linked into every Qt test program and the tests on the X display; ctest
// runs their window tests once more this way (tests named <Suite.Test>.deep).
// Run by hand: MEDRANA_TEST_DEEP_FOLDERS=1 bin/test_app_xcb --gtest_filter=...
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDepth = 200;  // characters of each folder's absolute path, at least
constexpr const char* kWanted = "MEDRANA_TEST_DEEP_FOLDERS";
constexpr const char* kInside = "MEDRANA_TEST_DEEP_FOLDERS_INSIDE";  // set in the second process

pid_t child = 0;

void Forward(int number) {
  if (child > 0) ::kill(child, number);
}

bool Wanted() {
  const char* wanted = std::getenv(kWanted);
  return wanted != nullptr && *wanted != '\0' && std::strcmp(wanted, "0") != 0 && std::getenv(kInside) == nullptr;
}

// This process's arguments, as it was started.
std::vector<std::string> Arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    args.push_back(all.substr(at, end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  return args;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", kWanted, why.c_str());
  std::_Exit(2);
}

// Makes <base>/medrana-deep-<pid>/<long names>/{program,work,tmp} and
// returns the folder that holds them (empty when `base` takes no folder);
// `root` is the folder to remove afterwards.
fs::path MakeDeepFolders(const fs::path& base, fs::path& root) {
  std::error_code error;
  root = base / ("medrana-deep-" + std::to_string(::getpid()));
  fs::path deep = root;
  for (int n = 1; deep.string().size() + std::strlen("/program") < kDepth; ++n) {
    deep /= "a-folder-name-as-long-as-a-user-may-give-it-" + std::to_string(n);
  }
  for (const char* dir : {"program", "work", "tmp"}) {
    fs::create_directories(deep / dir, error);
    if (error) {
      fs::remove_all(root, error);
      return {};
    }
  }
  return deep;
}

// Runs the program again from the deep folders; ends this process as the
// second one ends.
[[noreturn]] void RunDeep() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) Fail("the test program's own path cannot be read");
  const fs::path temp = fs::temp_directory_path(error);
  if (error) Fail("no temporary folder");
  // A hard link keeps the program's own path (what /proc/self/exe tells) in
  // the deep folder. Under the temporary folder, else beside the program
  // (the temporary folder on another file system), else a copy.
  fs::path root, deep;
  for (const fs::path& base : {temp, exe.parent_path()}) {
    deep = MakeDeepFolders(base, root);
    if (deep.empty()) continue;
    fs::create_hard_link(exe, deep / "program" / exe.filename(), error);
    if (!error) break;
    fs::remove_all(root, error);
    deep.clear();
  }
  if (deep.empty()) {
    deep = MakeDeepFolders(temp, root);
    if (deep.empty()) Fail("cannot make the deep folders under " + temp.string());
    fs::copy_file(exe, deep / "program" / exe.filename(), error);
    if (error) Fail("cannot place the test program in " + deep.string() + ": " + error.message());
  }
  const fs::path work = deep / "work", tmp = deep / "tmp", copy = deep / "program" / exe.filename();

  std::vector<std::string> args = Arguments();
  if (args.empty()) args.push_back(exe.filename().string());
  args[0] = copy.string();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv(kInside, "1", 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  fs::current_path(work, error);
  if (error) Fail("cannot work in " + work.string());

  struct sigaction forward {};
  forward.sa_handler = Forward;
  for (int each : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(each, &forward, nullptr);
  if (::posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    fs::remove_all(root, error);
    Fail("cannot start " + copy.string());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  child = 0;
  fs::current_path(fs::path("/"), error);
  fs::remove_all(root, error);
  std::fflush(nullptr);
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
    std::_Exit(128 + WTERMSIG(status));
  }
  std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Before any other static object of the program is built: the first
// process only starts the second.
__attribute__((constructor(101))) void StartDeepIfWanted() {
  if (Wanted()) RunDeep();
}

}  // namespace
