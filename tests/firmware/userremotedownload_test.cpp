// The remote download window, headless, against the simulated network: the
// enabling rules per mode and user level, the Device List, the Embedded
// Manager lists, typed targets, a Unicast run, and closing while a run goes
// or waits for a node that never answers.
#include "firmware/userremotedownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <utility>

#include "boot_bench.h"
#include "rdl_bench.h"
#include "support/silent_modem.h"
#include "support/typed_attacks.h"
#include "ui/testui_gtest.h"

namespace {

using firmware_test::PumpUntil;
using rdl_test::RdlBench;

// Puts the dialog on a headless UI and wires it to a bench's simulated network. The dialog is
// handed raw pointers to the bench's link objects, so the bench has to outlive this object; the
// tests declare it first, which makes it go last.
class Window {
 public:
  // The scale multiplies the run's pauses: 0.0 lets a run finish without waiting, 1.0 keeps the
  // real ones so that a test can catch a run still going.
  explicit Window(RdlBench& bench, int level = 3, double scale = 0.0)
      : dlg_(ui_, firmware::RdlTiming{scale}, bench.LogPath()) {
    ui_.CreateModeless(dlg_);
    // The main window's initialization thread reads the band factor.
    ui_.RunOnWorker(
        [&](std::stop_token) { dlg_.Init(nullptr, nullptr, bench.hcmd(), bench.hcfg(), bench.remote(), level); });
    dlg_.ShowAndLoadTopology();
    // The load goes on after ShowAndLoadTopology returns, so the constructor pumps until it is
    // over. A test that starts after this can read the tree, the summary and the status at once.
    EXPECT_TRUE(Settle());
    EXPECT_TRUE(dlg_.Visible());
  }
  // Runs before the members are destroyed, so both the UI and the dialog are still whole here. A
  // test that resets its Window in the middle of a run relies on this to end the run.
  ~Window() { ui_.DestroyModeless(dlg_); }

  // Both conditions are needed: the worker can be done while the updates it posted still wait for
  // the GUI thread. Checking Busy alone could let a test read lists and colours that are not yet
  // brought up to date.
  bool Settle() { return PumpUntil(ui_, [this] { return !dlg_.Busy() && ui_.PendingPosted() == 0; }); }
  ui::HTREEITEM Item(uint16_t node) { return rdl_test::ItemOfNode(dlg_.Get<ui::CTreeCtrlX>("tree"), node); }
  bool SelectNode(uint16_t node) { return dlg_.UserSelectsItem("tree", Item(node)); }
  ui::COLORREF NodeColour(uint16_t node) { return dlg_.Get<ui::CTreeCtrlX>("tree").GetItemColor(Item(node)); }
  std::string Tip(uint16_t node) { return dlg_.Get<ui::CTreeCtrlX>("tree").GetItemToolTip(Item(node)); }
  std::vector<std::string> Items(const char* name) { return dlg_.Get<ui::ListBox>(name).Items(); }

  // Declared before the dialog, which is built with a reference to it; members are destroyed in
  // reverse order, so the dialog also goes first.
  ui::GTestUi ui_;
  UserRemoteDownload dlg_;
};

// Writes an image of the given size with version 4.0.2, the version the run tests look for on the
// nodes. The name is fixed, so a second call on the same bench replaces the first file.
std::string WriteImage(RdlBench& bench, std::size_t size) {
  const std::string path = (bench.dir() / "fw.bin").string();
  const auto bytes = rdl_test::MakeImageBytes(size, {4, 0, 2});
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before the path is handed to the dialog.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// ----- Enabling -----

struct EnablingCase {
  const char* name;
  // Index into the mode list: 0 Unicast, 1 Network, 2 Peer to Peer, 3 Multicast, 4 Embedded
  // Manager.
  int mode;
  // Index into the stage list, whose texts depend on the mode: 1 is Erase in modes 0 to 3 but
  // Transfer Image in mode 4.
  int stage;
  // Expected state by control name. A control left out is not checked before the operation, so a
  // case lists just what its mode or stage decides.
  std::map<std::string, bool> enabled;
};
// GoogleTest picks this up by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const EnablingCase& c, std::ostream* os) { *os << c.name; }

class Enabling : public ::testing::TestWithParam<EnablingCase> {};

TEST_P(Enabling, ControlsFollowModeAndStage) {
  const EnablingCase& c = GetParam();
  RdlBench bench;
  Window w(bench);
  // Mode index 4 does not exist until this call, so it has to come before the selection, for every
  // case alike.
  w.dlg_.AddEmbeddedManagerMode();
  ASSERT_TRUE(w.dlg_.UserSelects("mode", c.mode));
  // The stage is chosen after the mode because a change of mode can refill the stage list and so
  // undo an earlier choice.
  ASSERT_TRUE(w.dlg_.UserSelects("stage", c.stage));
  for (const auto& [control, enabled] : c.enabled) {
    EXPECT_EQ(w.dlg_.Ctl(control).Enabled(), enabled) << control;
  }
  // While an operation runs only Abort, Skip, the tree and the lists stay usable.
  ASSERT_TRUE(w.dlg_.UserClicks("refresh"));
  // Checked straight after the click, with no pumping in between: the controls must already be
  // locked when the click handler returns, or a second click could start another operation.
  for (const char* name : {"getstatus", "start", "retry", "mode", "stage", "load", "add", "loadfw", "swapbase",
                           "nodeid", "sn0", "gain"}) {
    EXPECT_FALSE(w.dlg_.Ctl(name).Enabled()) << name << " while running";
  }
  // Mode 4 has no Skip, and a running operation must not switch it on; in the other modes it stays
  // usable.
  EXPECT_EQ(w.dlg_.Ctl("skip").Enabled(), c.mode != 4);
  EXPECT_TRUE(w.dlg_.Ctl("abort").Enabled());
  ASSERT_TRUE(w.Settle());
  // The end of the operation has to restore what the mode allows rather than enable everything: in
  // mode 4 Get Status stays off.
  EXPECT_EQ(w.dlg_.Ctl("getstatus").Enabled(), c.mode != 4) << "enabled again after the operation";
  EXPECT_TRUE(w.dlg_.Ctl("start").Enabled());
}

const std::map<std::string, bool> kUnicast = {{"getstatus", true}, {"retry", true},   {"encrypted", true},
                                              {"robust", true},    {"swapbase", false}, {"nodeid", false},
                                              {"sn0", false},      {"gain", false},    {"priority", false}};

// The four Network cases pin down swapbase: it is on for stages 0, 4 and 5, which include a swap,
// and off for stage 1, which just erases. The other modes keep it off even at stage 0, as the
// Unicast and Peer to Peer cases show.
INSTANTIATE_TEST_SUITE_P(
    Modes, Enabling,
    ::testing::Values(
        EnablingCase{"Unicast", 0, 0, kUnicast}, EnablingCase{"Multicast", 3, 0, kUnicast},
        EnablingCase{"NetworkFull", 1, 0, {{"swapbase", true}, {"sn0", false}}},
        EnablingCase{"NetworkErase", 1, 1, {{"swapbase", false}}},
        EnablingCase{"NetworkUploadAndSwap", 1, 4, {{"swapbase", true}}},
        EnablingCase{"NetworkSwap", 1, 5, {{"swapbase", true}}},
        EnablingCase{"PeerBySerial",
                     2,
                     0,
                     {{"nodeidselect", true}, {"nodeid", false}, {"sn0", true}, {"sn15", true}, {"gain", true},
                      {"priority", true}, {"swapbase", false}}},
        EnablingCase{"EmbeddedManager",
                     4,
                     0,
                     {{"getstatus", false}, {"retry", false}, {"encrypted", false}, {"robust", false},
                      {"skip", false}, {"swapbase", false}, {"sn0", false}, {"start", true}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RemoteDownloadWindow, LevelFiveHidesTheFileAndEncryptionControlsForGood) {
  RdlBench bench;
  Window w(bench, 5);
  for (const char* name : {"export", "savelists", "loadlist", "encrypted"}) {
    EXPECT_FALSE(w.dlg_.Ctl(name).Visible()) << name;
  }
  // Selecting a mode and running an operation both make the window set its controls again; neither
  // may bring back what the user level hides.
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 0));
  ASSERT_TRUE(w.dlg_.UserClicks("refresh"));
  ASSERT_TRUE(w.Settle());
  for (const char* name : {"export", "savelists", "loadlist", "encrypted"}) {
    EXPECT_FALSE(w.dlg_.Ctl(name).Visible()) << name << " after an operation";
  }
}

TEST(RemoteDownloadWindow, PeerToPeerControlsFollowNodeIdSelect) {
  RdlBench bench;
  Window w(bench);
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 2));
  ASSERT_TRUE(w.dlg_.UserChecks("nodeidselect", true));
  EXPECT_TRUE(w.dlg_.Ctl("nodeid").Enabled());
  EXPECT_FALSE(w.dlg_.Ctl("sn7").Enabled());
  // The box is not unchecked first: leaving Peer to Peer has to disable the node id field even
  // though Node ID Select was just turned on.
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 0));
  EXPECT_FALSE(w.dlg_.Ctl("nodeid").Enabled());
  EXPECT_FALSE(w.dlg_.Ctl("gain").Enabled());
}

// ----- Lists -----

TEST(RemoteDownloadWindow, DeviceListRefusesDuplicatesAndEmptySelection) {
  RdlBench bench;
  Window w(bench);
  EXPECT_EQ(w.dlg_.Title(), "Remote Download, (Net ID: 1)");
  EXPECT_EQ(w.dlg_.Text("summary"), "Active Remotes #: 3, Max Hops: 2");
  EXPECT_EQ(w.dlg_.Text("status"), "");  // the loading note went with the load
  // Boxes and file dialogs are scripted before the click that raises them, since the answer is
  // needed while the click is still being handled. The order of the calls is the order in which
  // they are expected.
  w.ui_.ExpectMessageBox({"Please Select an Item from the Tree", ui::IDOK, "Error", ui::MsgIcon::Error});
  ASSERT_TRUE(w.dlg_.UserClicks("add"));
  ASSERT_TRUE(w.SelectNode(5));
  ASSERT_TRUE(w.dlg_.UserClicks("add"));
  ASSERT_TRUE(w.SelectNode(7));
  ASSERT_TRUE(w.dlg_.UserClicks("add"));
  ASSERT_TRUE(w.SelectNode(5));
  w.ui_.ExpectMessageBox({"Node Number 5 is Already in the List", ui::IDOK, "Error", ui::MsgIcon::Error});
  ASSERT_TRUE(w.dlg_.UserClicks("add"));
  EXPECT_EQ(w.Items("devices"), (std::vector<std::string>{"5", "7"}));
  // Selects by row, not by node number: row 0 holds node 5, so 7 is what remains.
  ASSERT_TRUE(w.dlg_.UserSelectsMany("devices", {0}));
  ASSERT_TRUE(w.dlg_.UserClicks("remove"));
  EXPECT_EQ(w.Items("devices"), std::vector<std::string>{"7"});
  // The engine keeps a Device List of its own beside the list box. Both are compared after the
  // removal and after the clearing, so that the two cannot drift apart unnoticed.
  EXPECT_EQ(w.dlg_.Engine()->List(firmware::RdlList::Device), std::vector<uint16_t>{7});
  ASSERT_TRUE(w.dlg_.UserClicks("clearlist"));
  EXPECT_TRUE(w.Items("devices").empty());
  EXPECT_TRUE(w.dlg_.Engine()->List(firmware::RdlList::Device).empty());
}

TEST(RemoteDownloadWindow, EmbeddedManagerSwitchesAndRestoresTheLists) {
  RdlBench bench;
  Window w(bench);
  w.dlg_.AddEmbeddedManagerMode();
  // The second call must change nothing: four modes plus one make five entries, not six.
  w.dlg_.AddEmbeddedManagerMode();
  EXPECT_EQ(w.Items("mode").size(), 5u);
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 4));
  EXPECT_EQ(w.Items("stage"), (std::vector<std::string>{"Full Download", "Transfer Image", "Transfer and Start",
                                                        "Start Download", "Start and Activate", "Activate Image"}));
  EXPECT_EQ(w.Items("load"), (std::vector<std::string>{"Low", "Medium", "High"}));
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 0));
  EXPECT_EQ(w.Items("stage"), (std::vector<std::string>{"Full Download", "Erase", "Erase and Upload", "Upload",
                                                        "Upload and Swap", "Swap"}));
  EXPECT_EQ(w.Items("load"), (std::vector<std::string>{"Low", "Medium", "High", "Very High"}));
  // Both are disabled in mode 4, so finding them enabled shows that leaving the mode restores the
  // controls as well as the lists.
  EXPECT_TRUE(w.dlg_.Ctl("robust").Enabled());
  EXPECT_TRUE(w.dlg_.Ctl("skip").Enabled());
}

// A firmware file that is refused is named with why: one that cannot be
// read as the reader says, one too small for an image with the image's
// text. The image loaded before stays.
TEST(RemoteDownloadWindow, RefusedFirmwareFilesAreNamedWithWhy) {
  RdlBench bench;
  Window w(bench);
  const std::string image = WriteImage(bench, 300);
  w.ui_.ExpectFileDialog(ui::FileDialogKind::Open, image);
  ASSERT_TRUE(w.dlg_.UserClicks("loadfw"));
  const std::string empty = (bench.dir() / "empty.bin").string();
  std::ofstream(empty, std::ios::binary).flush();
  const std::string cut = (bench.dir() / "cut.bin").string();
  // The version sits in bytes 5 to 7, so an image needs at least 8 bytes; these five end at index
  // 4, just before it.
  std::ofstream(cut, std::ios::binary) << "\x01\x02\x03\x04\x05";  // no version
  const std::pair<std::string, std::string> refusals[] = {
      {empty, empty + ": File is too small"},
      {cut, cut + ": File is too small"},
      {(bench.dir() / "missing.bin").string(), (bench.dir() / "missing.bin").string() + ": no such file"},
      {bench.dir().string(), bench.dir().string() + ": it is not a regular file"},
  };
  for (const auto& [path, message] : refusals) {
    SCOPED_TRACE(path);
    w.ui_.ExpectFileDialog(ui::FileDialogKind::Open, path);
    w.ui_.ExpectMessageBox({message, ui::IDOK, "Error"});
    ASSERT_TRUE(w.dlg_.UserClicks("loadfw"));
    // The path still names the first image, so a refused file does not replace what was loaded.
    EXPECT_EQ(w.dlg_.Text("fwpath"), image);
  }
}

TEST(RemoteDownloadWindow, TypedTargetsOutOfRangeAreRefusedAndNothingIsSent) {
  RdlBench bench;
  Window w(bench);
  w.ui_.ExpectFileDialog(ui::FileDialogKind::Open, WriteImage(bench, 300));
  ASSERT_TRUE(w.dlg_.UserClicks("loadfw"));
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 2));
  for (int byte = 0; byte < 16; ++byte) w.dlg_.SetText("sn" + std::to_string(byte), "0A");
  w.dlg_.SetText("sn3", "1A2");  // three digits: refused, not cut to A2
  // Loading the topology may already have sent requests, so the test compares against this count
  // instead of zero.
  const std::size_t requests = bench.network().remote().DataRequests().size();
  w.ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES});
  // The start question comes before the target is checked, so a bad serial number costs two boxes.
  // Get Status below asks no question and raises one.
  w.ui_.ExpectMessageBox({"Wrong S/N Format", ui::IDOK});
  ASSERT_TRUE(w.dlg_.UserClicks("start"));
  ASSERT_TRUE(w.dlg_.UserChecks("nodeidselect", true));
  // 2048 is the first number past the upper limit of 2047.
  ASSERT_TRUE(w.dlg_.UserTypes("nodeid", "2048"));
  w.ui_.ExpectMessageBox({"Please Enter Number between 1 and 2047", ui::IDOK});
  ASSERT_TRUE(w.dlg_.UserClicks("getstatus"));
  ASSERT_TRUE(w.Settle());
  EXPECT_EQ(bench.network().remote().DataRequests().size(), requests);
  EXPECT_TRUE(w.dlg_.Ctl("start").Enabled());
  EXPECT_TRUE(w.dlg_.Ctl("nodeid").Enabled());
}

TEST(RemoteDownloadWindow, TypedTargetsThatAreNoNumberOfTheirFieldAreRefusedAndNothingIsSent) {
  RdlBench bench;
  Window w(bench);
  w.ui_.ExpectFileDialog(ui::FileDialogKind::Open, WriteImage(bench, 300));
  ASSERT_TRUE(w.dlg_.UserClicks("loadfw"));
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 2));
  for (int byte = 0; byte < 16; ++byte) w.dlg_.SetText("sn" + std::to_string(byte), "0A");
  const std::size_t requests = bench.network().remote().DataRequests().size();
  for (const std::string& text : typed_attacks::NotHexEvenCut()) {
    // The other fifteen bytes hold a valid 0A, so a refusal can come from this field alone.
    ASSERT_TRUE(w.dlg_.UserTypes("sn3", text));
    w.ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES});
    w.ui_.ExpectMessageBox({"Wrong S/N Format", ui::IDOK});
    ASSERT_TRUE(w.dlg_.UserClicks("start")) << text.substr(0, 24);
    ASSERT_TRUE(w.Settle());
  }
  ASSERT_TRUE(w.dlg_.UserChecks("nodeidselect", true));
  std::vector<std::string> attacks = typed_attacks::NotUnsignedEvenCut();
  // Both are plain digits, which the edit lets through, so they reach the range check just below 1
  // and just above 2047.
  attacks.insert(attacks.end(), {"0", "2048"});
  for (const std::string& text : attacks) {
    // Has to come before the box is scripted: text the edit refuses leads to no click, and the
    // expected box would then never appear.
    if (!w.dlg_.UserTypes("nodeid", text)) continue;  // the edit takes digits only
    w.ui_.ExpectMessageBox({"Please Enter Number between 1 and 2047", ui::IDOK});
    ASSERT_TRUE(w.dlg_.UserClicks("getstatus")) << text.substr(0, 24);
    ASSERT_TRUE(w.Settle());
  }
  EXPECT_EQ(bench.network().remote().DataRequests().size(), requests);
  EXPECT_TRUE(w.dlg_.Ctl("start").Enabled());
}

TEST(RemoteDownloadWindow, OwnNodeIdBeyondTheTablesShowsNoTreeAndSaysWhy) {
  RdlBench bench;
  // Set before the window is built, because the constructor loads the topology.
  bench.modem().WithState([](sim::SimState& s) { return s.tables.Set(2, 82, 2048); });
  Window w(bench);
  EXPECT_EQ(w.dlg_.Get<ui::CTreeCtrlX>("tree").GetCount(), 0u);
  EXPECT_EQ(w.dlg_.Text("status"), "Own node id 2048 is out of range (1 to 2047): no tree");
}

// ----- Runs -----

TEST(RemoteDownloadWindow, UnicastRunColoursTheNodeFinishedAndWritesTheLog) {
  RdlBench bench;
  Window w(bench);
  w.ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES, "Confirm Start Operation"});
  // Confirming the start does not get round the missing image: the run is refused after the
  // question, and the same window can still load a file and start.
  w.ui_.ExpectMessageBox({"Please Select a Firmware File", ui::IDOK, "Firmware Error"});
  ASSERT_TRUE(w.dlg_.UserClicks("start"));
  w.ui_.ExpectFileDialog(ui::FileDialogKind::Open, WriteImage(bench, 9000));
  ASSERT_TRUE(w.dlg_.UserClicks("loadfw"));
  EXPECT_EQ(w.dlg_.Text("fwpath"), (bench.dir() / "fw.bin").string());
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 0));
  ASSERT_TRUE(w.SelectNode(6));
  ASSERT_TRUE(w.dlg_.UserClicks("add"));
  w.ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES, "Confirm Start Operation"});
  ASSERT_TRUE(w.dlg_.UserClicks("start"));
  ASSERT_TRUE(w.Settle());
  EXPECT_EQ(w.NodeColour(6), ui::Rgb(0, 255, 0));
  EXPECT_EQ(w.dlg_.Text("status"), "Finished");
  EXPECT_EQ(w.dlg_.Get<ui::RangeControl>("progress").Pos(), 10);
  EXPECT_EQ(bench.network().Software(6), (firmware::Version3{4, 0, 2}));
  const std::string log = bench.Log();
  // A search from position 0 that returns 0 means the log begins with this text.
  EXPECT_EQ(log.rfind("Log Started \r\r\n", 0), 0u);
  EXPECT_NE(log.find("Flash Write Success 6 \r\r\n"), std::string::npos);
  EXPECT_NE(log.find("Get Version 6 version 4.0.2 \r\r\n"), std::string::npos);
  // The tip carries the new version without a refresh, so the run itself updates the tree item.
  EXPECT_NE(w.Tip(6).find("Software: 4.0.2 "), std::string::npos);
}

TEST(RemoteDownloadWindow, EmbeddedManagerRunHearsTheModemThroughTheWindowsHook) {
  RdlBench bench;
  bench.manager();
  Window w(bench);
  w.dlg_.AddEmbeddedManagerMode();
  w.ui_.ExpectFileDialog(ui::FileDialogKind::Open, WriteImage(bench, 1000));
  ASSERT_TRUE(w.dlg_.UserClicks("loadfw"));
  ASSERT_TRUE(w.dlg_.UserSelects("mode", 4));
  // Index 2 is High; the same number is expected at the front of the start record below.
  ASSERT_TRUE(w.dlg_.UserSelects("load", 2));
  for (uint16_t node : {5, 7}) {
    ASSERT_TRUE(w.SelectNode(node));
    ASSERT_TRUE(w.dlg_.UserClicks("add"));
  }
  w.ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES});
  ASSERT_TRUE(w.dlg_.UserClicks("start"));
  ASSERT_TRUE(w.Settle());
  const sim::ManagerRecord r = bench.manager().Record();
  EXPECT_EQ(r.blocks.size(), 8u);
  // An assertion that ends the test, since the next line reads the first element.
  ASSERT_EQ(r.starts.size(), 1u);
  EXPECT_EQ(r.starts[0].front(), 2) << "the network load chosen";
  EXPECT_EQ(r.activations.size(), 1u);
  EXPECT_EQ(bench.network().Software(7), (firmware::Version3{4, 0, 2}));
  EXPECT_EQ(w.NodeColour(7), ui::Rgb(0, 255, 0));
  // Node 6, not in the Device List, keeps its old version: the run says so.
  EXPECT_EQ(w.Items("swapnc"), std::vector<std::string>{"6"});
  EXPECT_EQ(w.dlg_.Text("status"), "Finished - 1 node(s) not completed");
  EXPECT_NE(bench.Log().find("Process Finished \r\r\n"), std::string::npos);
}

TEST(RemoteDownloadWindow, ReloadIsRefusedWhileRunningAndClosingStopsTheWorker) {
  RdlBench bench;
  // Held by pointer so that the test can destroy the window in the middle of the run and look at
  // the bench afterwards.
  auto w = std::make_unique<Window>(bench, 3, 1.0);  // real pauses: seconds per chunk
  w->ui_.ExpectFileDialog(ui::FileDialogKind::Open, WriteImage(bench, 5000));
  ASSERT_TRUE(w->dlg_.UserClicks("loadfw"));
  ASSERT_TRUE(w->dlg_.UserSelects("mode", 0));
  ASSERT_TRUE(w->SelectNode(6));
  ASSERT_TRUE(w->dlg_.UserClicks("add"));
  w->ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES});
  ASSERT_TRUE(w->dlg_.UserClicks("start"));
  ASSERT_TRUE(w->dlg_.Busy());
  w->dlg_.ShowAndLoadTopology();
  EXPECT_EQ(w->dlg_.Text("status"), "The topology is not reloaded while an operation runs");
  w->dlg_.UserCloses();
  EXPECT_FALSE(w->dlg_.Visible());
  EXPECT_TRUE(w->dlg_.Busy()) << "closing only hides";
  w.reset();  // aborts the run and joins its worker
  // Zero or one, depending on how far the worker came before it was stopped. The worker has been
  // joined, so the count can no longer change.
  EXPECT_LE(bench.network().Area(6).chunkWrites, 1u);
}

// A parent that never answers an erase through it: its remote wait would last
// the full erase-parent time-out (750 s). Meanwhile the GUI thread stays free,
// and Stop (the main window's shut-down) ends the run at once.
TEST(RemoteDownloadWindow, SilentParentKeepsTheGuiFreeAndStopEndsItsLongWait) {
  // Gives the bench the default erase-parent time-out, so that an early end can come from Stop and
  // not from a short wait running out.
  RdlBench bench(RemoteHCmdTimeouts{}.eraseParentMs);
  bench.network().SetFault(5, sim::RemoteFault::Silent);
  auto w = std::make_unique<Window>(bench);
  w->ui_.ExpectFileDialog(ui::FileDialogKind::Open, WriteImage(bench, 3000));
  ASSERT_TRUE(w->dlg_.UserClicks("loadfw"));
  ASSERT_TRUE(w->dlg_.UserSelects("mode", 1));   // Network
  ASSERT_TRUE(w->dlg_.UserSelects("stage", 1));  // Erase
  w->ui_.ExpectMessageBox({UserRemoteDownload::kStartQuestion, ui::IDYES});
  ASSERT_TRUE(w->dlg_.UserClicks("start"));
  // Waits for the request to reach node 5, not for the run to settle, which would take the whole
  // time-out. From here on the worker is known to be inside the remote wait.
  ASSERT_TRUE(PumpUntil(w->ui_, [&] { return !bench.network().remote().Received(5).empty(); }))
      << "the erase through node 5 went out";
  EXPECT_TRUE(w->dlg_.Busy());
  EXPECT_FALSE(w->dlg_.Ctl("start").Enabled());

  // Measures how long a posted task takes to get its turn; a GUI thread blocked on the command
  // would exceed the bound.
  EXPECT_LT(medrana_test::PostedTaskDelay(w->ui_), medrana_test::kGuiTaskBound) << "a GUI task while the command waits";
  EXPECT_TRUE(w->dlg_.Busy()) << "still waiting for the parent";

  using Clock = std::chrono::steady_clock;
  w->dlg_.UserCloses();
  const Clock::time_point stopping = Clock::now();
  w->dlg_.Stop();
  EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(1)) << "Stop during the long remote wait";
  // Read without pumping in between, so Stop itself must have ended the run before returning.
  EXPECT_FALSE(w->dlg_.Busy());
  w.reset();
}

}  // namespace
