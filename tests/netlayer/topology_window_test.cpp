// The topology window against the simulated base station: a small tree with
// its depths, Max Hops and colours, a parent loop and a node id of 2048
// left out, the saved .tpg lines, a failed route-table read and the auto
// save into the working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/hostframe.h"
#include "netlayer/console_fixture.h"
#include "sim/sim_nodetable.h"
#include "support/read_file.h"

namespace netlayer_test {
namespace {

constexpr uint16_t kOwnId = 1;
constexpr uint16_t kNetId = 17;

// Serial bytes id x 16 + k: the S/N table's bytes replace the first L of them.
using sim::MakeTableNode;

using medrana_test::ReadFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The line without its time, which is the moment of the save.
std::string WithoutTime(const std::string& line) {
  std::size_t at = 0;
  for (int blanks = 0; blanks < 7 && at != std::string::npos; ++blanks) at = line.find(' ', at + 1);
  return at == std::string::npos ? line : line.substr(0, at + 1);
}

class TopologyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f_.Ok());
    table_ = sim::AttachNodeTable(f_.modem());
    f_.SetWord(6, zvlword::kOperationMode, zvlword::kBaseMode);
    f_.SetWord(6, zvlword::kSerialBytes, 2);
    f_.SetWord(2, 81, kNetId);
    f_.SetWord(2, 82, kOwnId);
    // S/N entries by node id 1..11: serial {id, 0x50}, age 10 x id; node 4 has age 0.
    std::vector<sim::SimNetLayer::SnEntry> sn(11);
    for (uint8_t id = 1; id <= sn.size(); ++id) {
      sn[id - 1].serial[0] = id;
      sn[id - 1].serial[1] = 0x50;
      sn[id - 1].age = id == 4 ? 0 : static_cast<uint8_t>(10 * id);
    }
    sim::SetSnTable(f_.modem(), f_.layer(), sn);
    {
      std::lock_guard guard(table_->mutex);
      table_->nodes = {MakeTableNode(2, kOwnId, 3, 4),    MakeTableNode(3, 2, 2),   MakeTableNode(4, kOwnId, 1),
                       MakeTableNode(2048, kOwnId, 3, 1), MakeTableNode(10, 11, 3), MakeTableNode(11, 10, 3)};
      table_->routeCount = static_cast<uint16_t>(table_->nodes.size());
    }
    f_.Init();
    ASSERT_TRUE(f_.ShowAndFill());
  }
  void TearDown() override {
    f_.console().Tools().Topology().Stop();
    if (!old_dir_.empty()) std::filesystem::current_path(old_dir_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  DlgZVLTopology& Window() { return f_.console().Tools().Topology(); }
  ui::CTreeCtrlX& Tree() { return Window().Get<ui::CTreeCtrlX>("tree"); }
  bool WaitForBuild(uint64_t n) {
    return f_.RunUntil([&] { return Window().BuildsEnded() >= n && !Window().Building(); });
  }
  std::filesystem::path TempDir() {
    char name[] = "/tmp/medrana-topology-XXXXXX";
    if (mkdtemp(name) != nullptr) dir_ = name;
    return dir_;
  }
  void EnterTempDir() {
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(TempDir());
  }
  // After a build that failed: no tree, no statistics, and nothing complete
  // to save.
  void ExpectNothingShownOrSaved(const char* fileName) {
    EXPECT_EQ(Tree().GetCount(), 0u);
    EXPECT_EQ(Window().Text("statistics"), "");
    const std::filesystem::path file = TempDir() / fileName;
    f_.ui().ExpectFileDialog(ui::FileDialogKind::Save, file.string());
    ASSERT_TRUE(Window().UserClicks("save"));
    EXPECT_FALSE(std::filesystem::exists(file));
  }

  ConsoleFixture f_;
  std::shared_ptr<sim::SimNodeTable> table_;
  std::filesystem::path dir_, old_dir_;
};

TEST_F(TopologyWindow, DrawsTheTreeWithDepthsColoursAndStatistics) {
  ASSERT_TRUE(f_.console().UserClicks("topology"));
  ASSERT_TRUE(WaitForBuild(1));
  EXPECT_EQ(Window().Title(), "Network  Topology (Net ID: 17)");
  EXPECT_EQ(Window().Text("status"), "Status: OK");
  EXPECT_EQ(Window().Text("statistics"), "Active Remotes #: 2, Max Hops: 2, In ERM: 1");
  ui::CTreeCtrlX& tree = Tree();
  const ui::HTREEITEM root = tree.GetRootItem();
  EXPECT_EQ(tree.GetItemText(root).rfind("BS (ID: 1, S/N: ", 0), 0u);
  EXPECT_EQ(tree.GetItemColor(root), ui::Rgb(22, 13, 205));
  ASSERT_EQ(tree.Children(root).size(), 1u);  // node 4 has no S/N age, 2048 and the loop are left out
  const ui::HTREEITEM two = tree.Children(root)[0];
  EXPECT_EQ(tree.GetItemText(two), "RS (ID: 2, SN: 5002) - Src_Age: Valid, S/N_Age: 020, Link_to_BS: 004");
  EXPECT_EQ(tree.GetItemColor(two), ui::Rgb(10, 132, 13));
  ASSERT_EQ(tree.Children(two).size(), 1u);
  const ui::HTREEITEM three = tree.Children(two)[0];
  EXPECT_EQ(tree.GetItemText(three), "RS (ID: 3, SN: 5003) - Src_Age: Valid, S/N_Age: 030");
  EXPECT_EQ(tree.GetItemColor(three), ui::Rgb(204, 121, 0));
  EXPECT_TRUE(tree.IsExpanded(root));
  EXPECT_TRUE(tree.IsExpanded(two));
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_TRUE(Window().Ctl("refresh").Enabled());
}

TEST_F(TopologyWindow, SavedFileHoldsEveryRecordWithANodeId) {
  const std::filesystem::path file = TempDir() / "net.tpg";
  // Before any build there is nothing to save.
  f_.ui().ExpectFileDialog(ui::FileDialogKind::Save, file.string());
  ASSERT_TRUE(Window().UserClicks("save"));
  EXPECT_FALSE(std::filesystem::exists(file));

  Window().Show();
  ASSERT_TRUE(WaitForBuild(1));
  f_.ui().ExpectFileDialog(ui::FileDialogKind::Save, file.string());
  ASSERT_TRUE(Window().UserClicks("save"));
  std::vector<std::string> lines = Lines(ReadFile(file));
  ASSERT_EQ(lines.size(), 6u);
  for (std::string& line : lines) line = WithoutTime(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"5002 2 1 1 3 20 0 ", "5003 3 2 2 2 30 1 ", "5004 4 1 0 1 0 0 ",
                                             "0100 2048 1 0 3 0 0 ", "500A 10 11 0 3 100 0 ",
                                             "500B 11 10 0 3 110 0 "}));
}

// A build that fails shows no tree of an earlier build beside its failure.
TEST_F(TopologyWindow, AFailedRouteTableReadShowsNoTreeAndLeavesNothingToSave) {
  Window().Show();
  ASSERT_TRUE(WaitForBuild(1));
  ASSERT_EQ(Tree().GetCount(), 3u);
  {
    std::lock_guard guard(table_->mutex);
    table_->routeCountFails = true;
  }
  ASSERT_TRUE(Window().UserClicks("refresh"));
  ASSERT_TRUE(WaitForBuild(2));
  EXPECT_EQ(Window().Text("status"), "Status: Can't Read Source Route Table Size");
  ExpectNothingShownOrSaved("after.tpg");
}

// One part of the build the modem does not give, from the start: the own
// serial number leaves its place in the root "N/A" and the tree stands; an
// S/N entry not answered, or the own node id (the root of the placement),
// fails the build with the text that names it, no tree and nothing to save.
// Never a 0 or a node left out in place of what was not read.
struct PartNotRead {
  const char* name;
  enum class Part : uint8_t { OwnSerial, SnEntry, OwnNodeId } part;
  const char* status;
  const char* root;  // the root's text; null: no tree
};
void PrintTo(const PartNotRead& c, std::ostream* os) { *os << c.name; }

class TopologyPartNotRead : public TopologyWindow, public ::testing::WithParamInterface<PartNotRead> {
 protected:
  void SetUp() override {
    const PartNotRead& c = GetParam();
    sim::SimModem& m = f_.modem();
    constexpr uint8_t kReadParams = hostframe::CommandByte(2, 2);
    constexpr uint8_t kReadSnEntry = hostframe::CommandByte(5, 3);
    if (c.part == PartNotRead::Part::SnEntry) {
      // A silent modem's S/N entry waits out its time-out on a scaled clock.
      f_.hcmd().SetTestTimeoutDivisor(20, kReadSnEntry);
      m.SetFault({sim::FaultMode::NoReply, 0, kReadSnEntry});
    } else {
      // The modem refuses the read of table 5, or of table 2 index 82.
      const bool serial = c.part == PartNotRead::Part::OwnSerial;
      m.SetHandler(kReadParams, [serial, normal = m.GetHandler(kReadParams)](sim::SimCall& call) {
        const auto& p = call.request.payload;
        const bool refused = p.size() >= 3 && (serial ? p[0] == 5 : p[0] == 2 && p[1] == 82 && p[2] == 0);
        return refused ? sim::SimReply::Status(0) : normal(call);
      });
    }
    TopologyWindow::SetUp();
  }
};

TEST_P(TopologyPartNotRead, NamesWhatWasNotReadAndShowsNoValueForIt) {
  const PartNotRead& c = GetParam();
  Window().Show();
  ASSERT_TRUE(WaitForBuild(1));
  EXPECT_EQ(Window().Text("status"), c.status);
  if (c.root != nullptr) {
    EXPECT_EQ(Tree().GetItemText(Tree().GetRootItem()), c.root);
    EXPECT_EQ(Tree().GetCount(), 3u);
    EXPECT_EQ(Window().Text("statistics"), "Active Remotes #: 2, Max Hops: 2, In ERM: 1");
    return;
  }
  ExpectNothingShownOrSaved("failed.tpg");
}

using Part = PartNotRead::Part;
INSTANTIATE_TEST_SUITE_P(
    Parts, TopologyPartNotRead,
    ::testing::Values(PartNotRead{"OwnSerial", Part::OwnSerial, "Status: OK", "BS (ID: 1, S/N: N/A)"},
                      PartNotRead{"SnEntry", Part::SnEntry, "Status: Fail - Can't Read SN Entry", nullptr},
                      PartNotRead{"OwnNodeId", Part::OwnNodeId, "Status: Fail - Can't Read Node ID", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TopologyWindow, AutoSaveAppendsTheLiveRecordsOfTheNextBuild) {
  EnterTempDir();
  Window().Show();
  ASSERT_TRUE(WaitForBuild(1));
  ASSERT_TRUE(Window().UserChecks("autosave", true));
  const std::filesystem::path file = dir_ / "AutoSave.tpg";
  // The first auto save runs at once and starts a build of its own.
  ASSERT_TRUE(f_.RunUntil([&] { return ReadFile(file).find("\r\n\r\n") != std::string::npos; }));
  ASSERT_TRUE(Window().UserChecks("autosave", false));
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 7u);  // six records with a state, then the empty line
  EXPECT_EQ(WithoutTime(lines[0]), "5002 2 1 1 3 20 0 ");
  EXPECT_EQ(lines.back(), "");
  EXPECT_GE(Window().BuildsEnded(), 2u);
}

TEST_F(TopologyWindow, ASaveThatCannotBeWrittenSaysWhereAndWhy) {
  EnterTempDir();
  Window().Show();
  ASSERT_TRUE(WaitForBuild(1));
  const std::filesystem::path folder = dir_ / "folder.tpg";
  std::filesystem::create_directory(folder);
  f_.ui().ExpectFileDialog(ui::FileDialogKind::Save, folder.string());
  f_.ui().ExpectMessageBox({folder.string() + ": it is a folder", ui::IDOK, "Error"});
  ASSERT_TRUE(Window().UserClicks("save"));
  EXPECT_EQ(Window().Text("status"), "Status: Can't Save Topology");
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // Auto save into a folder of that name: said once in the status line.
  std::filesystem::create_directory(dir_ / "AutoSave.tpg");
  ASSERT_TRUE(Window().UserChecks("autosave", true));
  ASSERT_TRUE(f_.RunUntil([&] { return Window().Text("status").find("AutoSave") != std::string::npos; }));
  ASSERT_TRUE(Window().UserChecks("autosave", false));
  EXPECT_EQ(Window().Text("status"), "Status: Can't Save Topology: AutoSave.tpg: it is a folder");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "AutoSave.tpg"));
}

TEST_F(TopologyWindow, AutoRefreshStartsBuildsUntilTheWindowCloses) {
  Window().Show();
  ASSERT_TRUE(WaitForBuild(1));
  ASSERT_TRUE(Window().UserChecks("autorefresh", true));
  ASSERT_TRUE(WaitForBuild(2));  // the first refresh comes at once
  Window().UserCloses();
  EXPECT_FALSE(Window().IsChecked("autorefresh"));
  EXPECT_FALSE(Window().Visible());
}

}  // namespace
}  // namespace netlayer_test
