// Every saving command against what a hostile user can name as its target:
// a FIFO, /dev/full, a path in a missing folder, a folder without write
// right, a folder, links to a FIFO, to /dev/full and to nothing, a link
// another user made and a name too long for a folder entry. Each is refused at
// once with a message that names the path and the reason: the command waits
// on nothing for as long as a second (its waits are counted, not its time on
// a CPU or in the queue for one, which are the machine's), and never on its
// target (a FIFO opened blocking would wait for a reader for ever: a
// watchdog opens one after twenty seconds so that the test ends, and fails
// it), and an
// earlier file of that name, the FIFO and the folder stay as they were with
// nothing left beside them. Each command also saves an ordinary file, so a
// refusal is the target's doing and not the command's. The commands that
// save what a modem or a peer sent are in hostile_writes_modem.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/dlgrxstat.h"
#include "app/dlgtxsns.h"
#include "app/hostcfg.h"
#include "firmware/rdl_bench.h"
#include "hostile_writes.h"
#include "firmware/userremotedownload.h"
#include "link/irec.h"
#include "link/mstable.h"
#include "link/textutil.h"
#include "link/txsettings.h"
#include "netlayer/admission.h"
#include "netlayer/dlgzvllogger.h"
#include "platform/settings.h"
#include "resources/dlgrx_forms.h"
#include "resources/dlgtx_forms.h"
#include "support/hostile_targets.h"
#include "support/run_until.h"
#include "support/thread_waits.h"
#include "tools/dlgdatalog.h"
#include "tools/snifferparser.h"
#include "tools/testaccess_db.h"
#include "ui/testui.h"

namespace {

namespace fs = std::filesystem;
using medrana_test::WriteTarget;
using namespace hostile_writes;

// A remote download window on the simulated network; `click` saves.
std::string RemoteDownloadSave(const std::string& path, const char* button) {
  rdl_test::RdlBench bench;
  ui::TestUi ui(Quiet);
  UserRemoteDownload dialog(ui, firmware::RdlTiming{0.0}, bench.LogPath());
  ui.CreateModeless(dialog);
  ui.RunOnWorker(
      [&](std::stop_token) { dialog.Init(nullptr, nullptr, bench.hcmd(), bench.hcfg(), bench.remote(), 3); });
  ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
  {
    const CommandClock clock;
    dialog.UserClicks(button);
  }
  const std::string said = Said(ui);
  ui.DestroyModeless(dialog);
  return said;
}

class LogObserver : public firmware::RdlObserver {
 public:
  ~LogObserver() override = default;
  void RdlStatus(const std::string&) override {}
  void RdlNodeColour(uint16_t, firmware::RdlColour) override {}
  void RdlListChanged(firmware::RdlList) override {}
  void RdlProgress(int, int) override {}
  void RdlTreeChanged() override {}
  void RdlLogFailed(const std::string& error) override { said += error + "\n"; }
  std::string said;
};

void ZvlRecord(DlgZVLLogger& logger) {
  const uint8_t frame[] = {0xCA, 2, 0, 0x02, 0xA0 | 21};
  logger.AddRecord(frame, sizeof frame, 0);
}

// The transmit settings dialog of a first-generation modem, `act` inside it.
std::string TxSettingsSave(const std::string& path, const std::function<void(ui::Form&)>& act) {
  ui::TestUi ui(Quiet);
  DlgTxSnS dialog(ui);
  TxSettings profile = TxSettings::BuiltIn();
  TxDialogInputs inputs;
  inputs.chipGeneration = 1;
  inputs.userLevel = 3;
  ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
  ui.ScriptModal("TX Settings", [&](ui::Form& form) {
    act(form);
    form.UserClicks("cancel");
  });
  dialog.DoModal(profile, inputs);
  return Said(ui);
}

std::vector<Saver> Savers() {
  std::vector<Saver> savers;
  savers.push_back({"Save Not Completed Lists", "lists.lst", kAny,
                    [](const std::string& path) { return RemoteDownloadSave(path, "savelists"); }});
  savers.push_back({"Export Status", "status.txt", kAny,
                    [](const std::string& path) { return RemoteDownloadSave(path, "export"); }});
  savers.push_back({"remote download log", "RemoteDownloadLog.txt", kAny, [](const std::string& path) {
                      rdl_test::RdlBench bench;
                      LogObserver observer;
                      firmware::RemoteDownload engine(bench.hcmd(), bench.remote(), bench.hcfg(), observer,
                                                      firmware::RdlTiming{0.0}, path);
                      const CommandClock clock;
                      engine.StartLog();
                      engine.LogLine("a line");
                      return observer.said;
                    }});
  savers.push_back({"data logger", "Packets.txt", kInAFolder, [](const std::string& path) {
                      ui::TestUi ui(Quiet);
                      DlgDataLog dialog(ui);
                      ui.CreateModeless(dialog);
                      dialog.SetFolder(fs::path(path).parent_path().string());
                      std::error_code ec;
                      const std::string overwrite = path + " holds an earlier recording.\nOverwrite it?";
                      const bool earlier = fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0;
                      if (earlier) ui.ExpectMessageBox({overwrite, ui::IDYES});
                      dialog.UserClicks("start");
                      dialog.UserClicks("stop");
                      std::string said = Said(ui);
                      if (earlier && said.rfind(overwrite + "\n", 0) == 0) said.erase(0, overwrite.size() + 1);
                      ui.DestroyModeless(dialog);
                      return said;
                    }});
  savers.push_back({"packet-log parser outputs", "Parsed.txt", kAny, [](const std::string& path) {
                      const std::string log = fs::temp_directory_path() / ("medrana-log-" + std::to_string(::getpid()));
                      std::ofstream(log) << "Data Logger Version: 6 \n";
                      const std::string report = log + "-report.txt";
                      const char* const argv[] = {"", log.c_str(), path.c_str(), report.c_str()};
                      sniffer::CSnifferParser parser;
                      const bool ok = parser.Run(4, argv) == sniffer::CSnifferParser::kOk;
                      const bool reported = fs::exists(report);
                      fs::remove(log);
                      fs::remove(report);
                      EXPECT_EQ(reported, ok) << "the outputs are put in place together or not at all";
                      return ok ? std::string() : parser.Error();
                    }});
  savers.push_back({"management logger", "log.txt", kAny, [](const std::string& path) {
                      ui::TestUi ui(Quiet);
                      DlgZVLLogger logger(ui);
                      ui.CreateModeless(logger);
                      logger.Init(nullptr, nullptr);
                      std::string status;
                      logger.SetStatusSink([&](const std::string& text) { status += text + "\n"; });
                      ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
                      logger.UserClicks("browse");
                      logger.UserChecks("enable", true);
                      ZvlRecord(logger);
                      ZvlRecord(logger);  // a failure is said once
                      ui.DrainPosted();
                      std::string said = Said(ui);
                      if (!said.empty()) {
                        EXPECT_EQ(logger.Text("path"), "Wrong File");
                        EXPECT_EQ(status, "Logger: " + said) << "said in the status log too";
                      }
                      ui.DestroyModeless(logger);
                      return said;
                    }});
  savers.push_back({"management logger Save", "saved.txt", kAny, [](const std::string& path) {
                      ui::TestUi ui(Quiet);
                      DlgZVLLogger logger(ui);
                      ui.CreateModeless(logger);
                      logger.Init(nullptr, nullptr);
                      ZvlRecord(logger);
                      logger.RefreshList();
                      ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
                      logger.UserClicks("save");
                      const std::string said = Said(ui);
                      ui.DestroyModeless(logger);
                      return said;
                    }});
  savers.push_back({"receive statistics Save As", "stats.lmxd", kNamed, [](const std::string& path) {
                      ui::TestUi ui(Quiet);
                      DlgRxStat dialog(ui);
                      ui.ExpectFileDialog(ui::FileDialogKind::Save, path);
                      ui.ScriptModal("Receiver Statistics", [&](ui::Form& form) {
                        form.UserChoosesMenu(resources::rxcmd::kStatSaveAs);
                        form.UserClicks("ok");
                      });
                      IRec receiver(nullptr, nullptr, nullptr);
                      dialog.DoModal(receiver, false);
                      return Said(ui);
                    }});
  savers.push_back({"payload Save As", "payload.txt", kNamed, [](const std::string& path) {
                      return TxSettingsSave(path, [](ui::Form& form) { form.UserClicks("saveas"); });
                    }});
  savers.push_back({"transmit settings Save As", "settings.lmxt", kNamed, [](const std::string& path) {
                      return TxSettingsSave(path,
                                            [](ui::Form& form) { form.UserChoosesMenu(resources::txcmd::kSaveAs); });
                    }});
  savers.push_back({"multisession table Save As", "table.lmxm", kAny,
                    [](const std::string& path) { return MsTable::BuiltIn().Save(path).message; }});
  savers.push_back({"admission list Save", "list.zva", kAny, [](const std::string& path) {
                      std::string error;
                      SaveAdmissionFile(path, AdmissionTable{}, &error);
                      return error;
                    }});
  // The dump is read beside the tables, so their folder is the user's.
  savers.push_back(
      {"test-access tables", "db_scanRes.csv", {WriteTarget::Fifo, WriteTarget::Folder}, [](const std::string& path) {
         const std::string base = path.substr(0, path.size() - std::string("_scanRes.csv").size());
         std::ofstream(base + ".bin");  // a dump of no record
         std::string error;
         testaccess::ConvertDbToCsv(base, &error);
         fs::remove(base + ".bin");
         for (const char* table : {"_totalTx.csv", "_FCHDet.csv", "_SyncCnt.csv"}) {
           EXPECT_EQ(fs::exists(base + table), error.empty()) << "all four tables or none";
           if (error.empty()) fs::remove(base + table);
         }
         return error;
       }});
  // The settings store makes its folder.
  savers.push_back({"settings file",
                    "medrana.conf",
                    {WriteTarget::Fifo, WriteTarget::DevFull, WriteTarget::ReadOnlyFolder, WriteTarget::Folder,
                     WriteTarget::LinkToFifo, WriteTarget::LinkToDevFull, WriteTarget::DanglingLink,
                     WriteTarget::LinkOfAnotherUser, WriteTarget::LongName},
                    [](const std::string& path) {
                      SettingsStore store(path);
                      store.SetU32("Ports", "COM1", 1);
                      return store.Save() ? std::string() : store.LastError();
                    },
                    false, true});
  savers.push_back({"Host.cfg", "Host.cfg", kAny, [](const std::string& path) {
                      std::string error;
                      HostCfg(path).SaveUserLevel(3, 1, 9600, &error);
                      return error;
                    }});
  for (Saver& saver : ModemSavers()) savers.push_back(std::move(saver));
  return savers;
}

// The reason each target gives (a command that reads the file before it
// writes it, to keep what it does not own, may say it as the reader does).
bool GivesTheReason(const std::string& said, WriteTarget target, bool intoFolder) {
  const auto has = [&](const char* words) { return said.find(words) != std::string::npos; };
  switch (target) {
    case WriteTarget::Fifo:
    case WriteTarget::DevFull:
    case WriteTarget::LinkToFifo:
    case WriteTarget::LinkToDevFull: return has(intoFolder ? "Not a directory" : "it is not a regular file");
    case WriteTarget::DanglingLink: return has("it is a link to a missing file");
    case WriteTarget::LinkOfAnotherUser: return has("it is a link another user made");
    case WriteTarget::LongName: return has("File name too long");
    case WriteTarget::MissingFolder: return has("No such file or directory");
    // Root makes no folder in sysfs: "Operation not permitted".
    case WriteTarget::ReadOnlyFolder:
      return has("Permission denied") || (intoFolder && has("Operation not permitted"));
    case WriteTarget::Folder: return has("it is a folder") || has("it is not a regular file");
  }
  return false;
}

struct Case {
  std::size_t saver;
  WriteTarget target;
  std::string name;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const char* saver, const char* target) {
  std::string name = std::string(saver) + "_" + target;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::vector<Saver> savers = Savers();
  for (std::size_t s = 0; s < savers.size(); ++s) {
    for (const WriteTarget target : medrana_test::kAllWriteTargets) {
      if (savers[s].targets.count(target)) cases.push_back({s, target, CaseName(savers[s].name, NameOf(target))});
    }
  }
  return cases;
}

// Opens the FIFO for reading when the save has not returned in time, so that
// a writer blocked in its open goes on and the test ends (and fails). A
// writer without a reader waits for ever: twenty seconds tell it from a
// save that a busy machine only made slow.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { Watch(); }) {}
  ~FifoWatchdog() {
    {
      std::lock_guard guard(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (reader_ >= 0) ::close(reader_);
  }
  bool Fired() const { return reader_ >= 0; }

 private:
  void Watch() {
    std::unique_lock guard(mutex_);
    if (!wake_.wait_for(guard, std::chrono::seconds(20), [this] { return done_; })) {
      reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
  }

  std::string fifo_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  int reader_ = -1;
  std::thread thread_;
};

class HostileWrite : public ::testing::TestWithParam<Case> {};

TEST_P(HostileWrite, IsRefusedAtOnceWithThePathAndTheReasonAndChangesNothing) {
  const Case& c = GetParam();
  const Saver saver = Savers()[c.saver];
  medrana_test::HostileTargets targets;
  const auto path = targets.Make(c.target, saver.file);
  if (!path) GTEST_SKIP() << "the target cannot be made here";
  std::string said;
  std::chrono::steady_clock::duration waited{};
  bool blocked = false;
  {
    const bool fifo = c.target == WriteTarget::Fifo || c.target == WriteTarget::LinkToFifo;
    FifoWatchdog watchdog(fifo ? *path : targets.Dir() + "/none");
    const medrana_test::ThreadWaits waits;
    g_command = std::chrono::steady_clock::duration(-1);
    said = saver.save(saver.intoFolder && c.target == WriteTarget::ReadOnlyFolder
                          ? fs::path(*path).parent_path().string()
                          : *path);
    waited = g_command.count() >= 0 ? g_command : waits.Waited();
    blocked = watchdog.Fired();
  }
  EXPECT_FALSE(blocked) << "the save waited on the FIFO";
  EXPECT_LT(waited, std::chrono::seconds(1)) << "the refusal waited";
  const std::string named =
      saver.intoFolder && c.target == WriteTarget::ReadOnlyFolder ? fs::path(*path).parent_path().string() : *path;
  EXPECT_NE(said.find(named), std::string::npos) << "the path is named: " << said;
  EXPECT_TRUE(GivesTheReason(said, c.target, saver.intoFolder)) << "the reason is given: " << said;
  EXPECT_EQ(targets.Changed(), "");
}

INSTANTIATE_TEST_SUITE_P(Savers, HostileWrite, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return p.param.name; });

class OrdinaryWrite : public ::testing::TestWithParam<std::size_t> {};

// Saved anew, over its earlier save (whose permission bits stay) and
// through a link the user made to it (the link stays).
TEST_P(OrdinaryWrite, SavesTheFileWithoutAWord) {
  const Saver saver = Savers()[GetParam()];
  medrana_test::HostileTargets targets;
  const std::string path = targets.Dir() + "/" + saver.file;
  const auto noTemporary = [&] {
    for (const auto& entry : fs::directory_iterator(targets.Dir())) {
      EXPECT_EQ(entry.path().string().find(".saving-"), std::string::npos) << "no temporary left";
    }
  };
  EXPECT_EQ(saver.save(path), "");
  EXPECT_TRUE(saver.intoFolder ? fs::is_directory(path) : fs::is_regular_file(path));
  noTemporary();
  if (saver.intoFolder) return;

  constexpr fs::perms kOwner = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kBits = kOwner | fs::perms::group_read;
  fs::permissions(path, kBits);
  EXPECT_EQ(saver.save(path), "") << "over the earlier file";
  EXPECT_EQ(fs::status(path).permissions(), saver.ownerOnly ? kOwner : kBits);
  noTemporary();

  const std::string real = targets.Dir() + "/real";
  fs::rename(path, real);
  fs::create_symlink("real", path);
  const auto before = fs::last_write_time(real);
  EXPECT_EQ(saver.save(path), "") << "through a link";
  EXPECT_TRUE(fs::is_symlink(path)) << "the link stays";
  EXPECT_TRUE(fs::is_regular_file(real));
  EXPECT_NE(fs::last_write_time(real), before) << "the file the link names was written";
  noTemporary();
}

INSTANTIATE_TEST_SUITE_P(Savers, OrdinaryWrite, ::testing::Range<std::size_t>(0, Savers().size()),
                         [](const auto& p) { return CaseName(Savers()[p.param].name, ""); });

}  // namespace
