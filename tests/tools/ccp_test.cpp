// The CCP test: the CSV cells, the dialog's settings and single commands,
// and the network run over the simulated modem and remote nodes with a
// wrong transmitter, an abort, a time-out and a node that does not start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/typed_attacks.h"
#include "support_ccp_rig.h"
#include "support_emb_rig.h"
#include "link/hostframe.h"
#include "tools/ccpstats.h"

namespace {

using ccptest::CcpRig;
using embtest::ScratchFile;

// Drives the CCP dialog as a user would and checks what reaches its status text, the settings, the
// simulated nodes and the statistics file. The cell tests call the ccp functions directly, while
// the dialog tests go through the CcpDialog fixture, whose Open runs a script inside the modal
// dialog. A test prepares faults in the rig first, then opens the dialog, and reads the settings
// and the file after Open has returned. Expected message boxes and file dialogs are announced
// before the action that raises them. Node 1 is reached through the modem, nodes 5, 6 and 7
// through the simulated network.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Splits at each newline. A newline at the very end adds no extra empty line, but one at the start
// gives an empty first line, so a row that was begun and left without its newline still counts as
// a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The FSR cells node `receiver` records of transmitter `tx`.
std::string Fsr(uint16_t receiver, uint16_t tx, uint8_t power, uint32_t rates) {
  // Builds the whole data base the simulated network would give for this pair, 7 powers by 28
  // rates, and leaves the choice of cells to FsrCells. The expected text thus goes through the
  // same formatting as the dialog's rows, and what is tested is which node, transmitter and cell a
  // value belongs to.
  ccp::NodeDb db;
  db.transmitter = tx;
  for (int p = 1; p <= 7; ++p) {
    for (int r = 0; r < 28; ++r) {
      // Power levels count from 1 and rates from 0, so level 3 with rate 1 lands at 2 x 28 + 1 =
      // 57.
      db.fsr[static_cast<std::size_t>((p - 1) * 28 + r)] = sim::SimCcpNetwork::FsrOf(receiver, tx, p, r);
    }
  }
  return ccp::FsrCells(db, power, rates);
}

// The default masks select three power levels and four rates, 3 x 4 = 12 cells. The gain changes
// only after all four rates are written, so the header holds each gain four times in a row.
TEST(CcpCells, DefaultSettingsGiveTwelveCellsPowerOutermost) {
  const CcpSettings s;
  EXPECT_EQ(ccp::CellsPerNode(s.powerMask, s.rateMask), 12);
  std::string expected;
  for (int gain : {5, 6, 7}) {
    for (int r = 0; r < 4; ++r) expected += "ID 1 Gain " + std::to_string(gain) + ", ";
  }
  EXPECT_EQ(ccp::HeaderCells(1, s.powerMask, s.rateMask), expected);
  EXPECT_EQ(ccp::EmptyCells(3), ", , , ");
}

TEST(CcpCells, FsrCellsTakeTheBytesOfTheirPowerAndRate) {
  ccp::NodeDb db;
  // Each byte holds its own index, so the number printed in a cell tells directly which byte was
  // read.
  for (std::size_t i = 0; i < db.fsr.size(); ++i) db.fsr[i] = static_cast<uint8_t>(i);
  // Power levels 1 and 3, rate bits 1 and 3: bytes 1, 3, 57, 59.
  EXPECT_EQ(ccp::FsrCells(db, 0x05, 0x0A),
            "QAM 1 16 FSR=1  , QAM 2 16 FSR=3  , QAM 1 16 FSR=57  , QAM 2 16 FSR=59  , ");
  // Highest power level with rate bit 15: (7 - 1) x 28 + 15 = 183. The next check takes the last
  // rate of the first level, byte 27, so both masks are tried at an edge.
  EXPECT_EQ(ccp::FsrCells(db, 0x40, 1u << 15), "QSPK 2 TD FSR=183  , ");
  EXPECT_EQ(ccp::FsrCells(db, 0x01, 1u << 27), "ERM FSR=27  , ");
}

TEST(CcpCells, FinishTimeOutIsComputedIn64Bits) {
  CcpSettings s;
  EXPECT_EQ(ccp::FinishTimeoutMs(s, ccp::CcpWaits{}), 960000u);  // 5500 x 10 x 12 + 300000
  // The largest value of each setting together. The product is about 5.5 x 10^16, far past 32
  // bits, so a multiplication done in 32 bits anywhere on the way would give a different result.
  s.delayMs = 0xFFFFFFFF;
  s.packets = 0xFFFF;
  s.powerMask = 0x7F;
  s.rateMask = 0x0FFFFFFF;  // 7 x 28 cells
  EXPECT_EQ(ccp::FinishTimeoutMs(s, ccp::CcpWaits{}),
            (uint64_t{0xFFFFFFFF} + 5000) * 0xFFFF * 196 + 300000);
}

// Holds the rig and the settings the dialog works on. The settings outlive the dialog, which gets
// a pointer to them, so a test can change them before Open and check them afterwards, or open a
// second dialog on the same values.
class CcpDialog : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a rig that did not
  // come up.
  void SetUp() override { ASSERT_TRUE(rig.Ok()) << rig.Error(); }
  // Opens the dialog and runs `script` once the node lists are in.
  void Open(const std::function<void(CDlg_CCP&)>& script) {
    CDlg_CCP dlg(rig.ui, rig.hcmd.get(), rig.remote.get(), &settings, rig.Waits());
    // The script is registered before DoModal, because DoModal does not return until the dialog
    // has ended. It first waits until the dialog is no longer busy, since the node lists are read
    // when the dialog opens.
    rig.ui.ScriptModal("CCP", [&](ui::Form&) {
      ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
      script(dlg);
      // A script may have closed the dialog itself. Otherwise an operation still running is waited
      // for and the dialog is ended here, so that DoModal returns.
      if (!dlg.Ended()) {
        ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
        dlg.EndDialog(ui::IDOK);
      }
    });
    dlg.DoModal();
  }
  // Clicks and waits for the operation to end. It is false when the click is not taken or the wait
  // fails. Tests that look at the dialog while it is busy call UserClicks themselves, as the busy
  // state is over when this returns.
  bool Click(CDlg_CCP& dlg, const char* button) {
    return dlg.UserClicks(button) && rig.RunUntil([&] { return !dlg.Busy(); });
  }
  CcpRig rig;
  CcpSettings settings;
};

TEST_F(CcpDialog, ShowsTheSettingsListsTheNodesInUseAndKeepsEditsOnClose) {
  Open([&](CDlg_CCP& dlg) {
    EXPECT_EQ(dlg.Text("nodeid"), "1");
    EXPECT_EQ(dlg.Text("delay"), "500");
    EXPECT_EQ(dlg.Text("packets"), "10");
    EXPECT_EQ(dlg.Text("payload"), "10");
    // Box power5 stands for bit 4 of the power mask and box rate4 for bit 4 of the rate mask:
    // powers count from 1, rates from 0. Boxes 5 to 7 and 4 to 7 are the masks 0x70 and 0xF0.
    EXPECT_TRUE(dlg.IsChecked("power5") && dlg.IsChecked("power7") && !dlg.IsChecked("power4"));
    EXPECT_TRUE(dlg.IsChecked("rate4") && dlg.IsChecked("rate7") && !dlg.IsChecked("rate8"));
    EXPECT_EQ(dlg.Tested(), (std::vector<uint16_t>{1, 5, 6}));  // 7 is not in use
    EXPECT_EQ(dlg.Get<ui::ListBox>("tested").Items(), (std::vector<std::string>{"1", "5", "6"}));
    EXPECT_FALSE(dlg.Ctl("abortnet").Enabled());

    // The selection is a position counted from 0, so 1 picks node 5 out of 1, 5, 6.
    ASSERT_TRUE(dlg.UserSelects("tested", 1));
    ASSERT_TRUE(dlg.UserClicks("tonottested"));
    EXPECT_EQ(dlg.Tested(), (std::vector<uint16_t>{1, 6}));
    EXPECT_EQ(dlg.NotTested(), (std::vector<uint16_t>{5}));

    ASSERT_TRUE(dlg.UserTypes("packets", "20"));
    ASSERT_TRUE(dlg.UserChecks("power7", false));
    ASSERT_TRUE(dlg.UserChecks("rate27", true));
    ASSERT_TRUE(dlg.UserTypes("payload", "4"));
    // A payload of 4 is one below the range. The box comes up during the close and the dialog
    // stays open, so the same close can be tried again with 1500, the upper end.
    rig.ui.ExpectMessageBox({"Please Enter Number between 5 and 1500", ui::IDOK, "Error"});
    dlg.UserCloses();
    EXPECT_FALSE(dlg.Ended());
    ASSERT_TRUE(dlg.UserTypes("payload", "1500"));
    dlg.UserCloses();
    EXPECT_TRUE(dlg.Ended());
  });
  EXPECT_EQ(settings.packets, 20);
  EXPECT_EQ(settings.payloadSize, 1500);
  // Clearing power7 takes 0x40 out of 0x70 and leaves 0x30. Checking rate27 adds 0x08000000 to
  // 0xF0.
  EXPECT_EQ(settings.powerMask, 0x30);
  EXPECT_EQ(settings.rateMask, 0x080000F0u);
  // A second dialog on the same settings shows the edited count, so the value came back from the
  // settings and not from the first dialog.
  Open([&](CDlg_CCP& dlg) { EXPECT_EQ(dlg.Text("packets"), "20"); });
}

// The numbers of the settings: a text that is no number, an empty box or
// one past either end is refused with its range and nothing is kept; the
// ends themselves are kept.
struct CcpTyped {
  const char* name;
  const char* edit;
  const char* text;
  const char* message;  // null: taken
  // Refused rows carry 0 here, which is not compared: for them the test expects the value from
  // before the edit.
  uint32_t kept;        // the setting when taken
};
void PrintTo(const CcpTyped& c, std::ostream* os) { *os << c.name; }

// Returns each setting as 32 bits, wide enough for the delay, so that one comparison serves all
// four boxes. A name other than the first three gives the delay, so a new box needs its own line
// here.
uint32_t SettingOf(const CcpSettings& s, const std::string& edit) {
  if (edit == "nodeid") return s.nodeId;
  if (edit == "packets") return s.packets;
  if (edit == "payload") return s.payloadSize;
  return s.delayMs;
}

constexpr const char* kCcpWord = "Please Enter Number between 0 and 65535";
constexpr const char* kCcpPayload = "Please Enter Number between 5 and 1500";
// The values one past the top, 65536 and 4294967296, would become 0 if cut to 16 or 32 bits, and
// "20 pk" would pass as 20 if reading stopped at the first character that is no digit. These rows
// hold the dialog to refusing such texts instead of keeping a part of them.
const CcpTyped kCcpTyped[] = {
    {"NodeTop", "nodeid", "65535", nullptr, 65535},
    {"NodePastTop", "nodeid", "65536", kCcpWord, 0},
    {"NodeEmpty", "nodeid", "", kCcpWord, 0},
    {"NodeLetters", "nodeid", "n1", kCcpWord, 0},
    {"PacketsBottom", "packets", "0", nullptr, 0},
    {"PacketsTrailingText", "packets", "20 pk", kCcpWord, 0},
    {"PayloadBottom", "payload", "5", nullptr, 5},
    {"PayloadTop", "payload", "1500", nullptr, 1500},
    {"PayloadPastBottom", "payload", "4", kCcpPayload, 0},
    {"PayloadPastTop", "payload", "1501", kCcpPayload, 0},
    {"PayloadEmpty", "payload", "", kCcpPayload, 0},
    {"DelayTop", "delay", "4294967295", nullptr, 4294967295u},
    {"DelayPastTop", "delay", "4294967296", "Please Enter Number between 0 and 4294967295", 0},
};

class CcpTypedValue : public CcpDialog, public ::testing::WithParamInterface<CcpTyped> {};

// One box is edited per case and the dialog is closed. A taken value ends the dialog; a refused
// one leaves it open, and Open then ends it, so the settings are compared after the dialog is gone
// in both cases.
TEST_P(CcpTypedValue, IsKeptOnlyWhenItsFieldHoldsIt) {
  const CcpTyped& c = GetParam();
  // A copy taken before the edit, because a refused value must leave the setting as it was,
  // whatever its default is.
  const CcpSettings before = settings;
  Open([&](CDlg_CCP& dlg) {
    ASSERT_TRUE(dlg.UserTypes(c.edit, c.text));
    if (c.message != nullptr) rig.ui.ExpectMessageBox({c.message, ui::IDOK, "Error"});
    dlg.UserCloses();
    EXPECT_EQ(dlg.Ended(), c.message == nullptr);
  });
  EXPECT_EQ(SettingOf(settings, c.edit), c.message == nullptr ? c.kept : SettingOf(before, c.edit));
}
INSTANTIATE_TEST_SUITE_P(Settings, CcpTypedValue, ::testing::ValuesIn(kCcpTyped),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Every setting attacked before Start CCP, and the node id before Stop CCP
// and Clear DB too: refused with its range, nothing sent and nothing kept.
TEST_F(CcpDialog, AttackedSettingsAreRefusedBeforeAnythingIsSent) {
  const CcpSettings before = settings;
  struct Edit {
    const char* name;
    const char* message;
    const char* pastTop;
  };
  const Edit edits[] = {{"nodeid", kCcpWord, "65536"},
                        {"packets", kCcpWord, "65536"},
                        {"payload", kCcpPayload, "1501"},
                        {"delay", "Please Enter Number between 0 and 4294967295", "4294967296"}};
  Open([&](CDlg_CCP& dlg) {
    // Opening the dialog has already read the nodes in use through the modem. The log is emptied
    // so that anything found in it later was sent by the clicks below.
    rig.modem().ClearLog();
    for (const Edit& e : edits) {
      const std::string kept = dlg.Text(e.name);
      std::vector<std::string> attacks = typed_attacks::NotUnsignedEvenCut();
      // The shared list does not know the range of each box, so the first value past the top is
      // added per box.
      attacks.push_back(e.pastTop);
      for (const std::string& text : attacks) {
        ASSERT_TRUE(dlg.UserTypes(e.name, text));
        for (const char* button : {"startccp", "stopccp", "cleardb"}) {
          // Start CCP is tried with each bad setting, while Stop CCP and Clear DB are tried only
          // with a bad node id.
          if (std::string(e.name) != "nodeid" && std::string(button) != "startccp") continue;
          // One box is announced for each click, so every button has to refuse the text by itself.
          rig.ui.ExpectMessageBox({e.message, ui::IDOK, "Error"});
          // Only the first 24 characters go into the failure message, which keeps it readable for
          // long texts. An empty text is fine too, as it is cut from position 0.
          ASSERT_TRUE(Click(dlg, button)) << e.name << " = " << text.substr(0, 24) << ", " << button;
        }
      }
      // The good text is put back so that the next box is the only bad one. Otherwise a refusal
      // could come from this box and show the wrong range.
      ASSERT_TRUE(dlg.UserTypes(e.name, kept));
    }
    EXPECT_TRUE(rig.modem().Log().empty());
  });
  for (const Edit& e : edits) EXPECT_EQ(SettingOf(settings, e.name), SettingOf(before, e.name)) << e.name;
}

TEST_F(CcpDialog, NodeOneGoesThroughTheModemOthersThroughTheNetwork) {
  Open([&](CDlg_CCP& dlg) {
    rig.modem().ClearLog();
    ASSERT_TRUE(Click(dlg, "cleardb"));
    EXPECT_EQ(dlg.Text("status"), "Success");
    EXPECT_EQ(rig.ccp->WithNode(1, [](sim::CcpNodeState& s) { return s.clears; }), 1u);
    // Node 7 is not in use and not in the lists, yet its number can be typed and the command goes
    // out to it.
    ASSERT_TRUE(dlg.UserTypes("nodeid", "7"));
    ASSERT_TRUE(Click(dlg, "stopccp"));
    EXPECT_EQ(dlg.Text("status"), "Success");
    EXPECT_EQ(rig.ccp->StopsTo(), std::vector<uint16_t>{7});
    // Exactly one frame reached node 7, the stop; the earlier clear for node 1 did not go there.
    EXPECT_EQ(rig.network->Received(7).size(), 1u);
    // The fault is set only after the stop has succeeded, so the change from "Success" to
    // "Failure" comes from the silent node alone.
    rig.network->WithNode(7, [](sim::RemoteNodeState& s) { s.fault = sim::RemoteFault::Silent; });
    ASSERT_TRUE(Click(dlg, "cleardb"));
    EXPECT_EQ(dlg.Text("status"), "Failure");
  });
  EXPECT_EQ(settings.nodeId, 7);
}

// Follows two rules in one dialog: the status goes to the node last started, even when the node
// box shows another one, and each successful "getdb" adds a block behind what the file already
// holds.
TEST_F(CcpDialog, StatusAsksTheNodeLastStartedAndDbBlocksAreAppended) {
  ScratchFile csv("ccpdb");
  // No finish indication comes to overwrite the statuses read here.
  for (uint16_t node : {5, 6}) {
    rig.ccp->WithNode(node, [](sim::CcpNodeState& s) { s.neverFinishes = true; return 0; });
  }
  Open([&](CDlg_CCP& dlg) {
    ASSERT_TRUE(dlg.UserTypes("nodeid", "5"));
    ASSERT_TRUE(Click(dlg, "startccp"));
    EXPECT_EQ(settings.testedNode, 5);
    // The box now says 6 while node 5 was the one started. The status text below still names node
    // 5.
    ASSERT_TRUE(dlg.UserTypes("nodeid", "6"));
    ASSERT_TRUE(Click(dlg, "ccpstatus"));
    EXPECT_EQ(dlg.Text("status"),
              "Node Tested ID 5, Current power 5, Current rate 7, Already sent 10 packet in current "
              "rate + power");

    // Node 6 heard node 5; power levels 1 and 3, rates 1 and 3.
    for (const char* box : {"power5", "power6", "power7", "rate4", "rate5", "rate6", "rate7"}) {
      // The default boxes are cleared and four others set, which gives the masks 0x05 and 0x0A and
      // so 2 x 2 = 4 cells for each block.
      ASSERT_TRUE(dlg.UserChecks(box, false));
    }
    for (const char* box : {"power1", "power3", "rate1", "rate3"}) ASSERT_TRUE(dlg.UserChecks(box, true));
    ASSERT_TRUE(dlg.UserClicks("startccp"));  // the masks reach the settings
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    rig.ccp->WithNode(6, [](sim::CcpNodeState& s) { s.transmitter = 5; return 0; });
    for (int i = 0; i < 196; ++i) {
      // Every byte holds its own index, so the cells of powers 1 and 3 with rates 1 and 3 must
      // show 1, 3, 57 and 59.
      rig.ccp->WithNode(6, [i](sim::CcpNodeState& s) { s.fsr[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i); return 0; });
    }
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(Click(dlg, "getdb"));
    EXPECT_EQ(dlg.Text("status"), "Stats added to output file");
    // The same file is chosen again, and the second read must leave the first block in place.
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(Click(dlg, "getdb"));

    // A folder by the file's name: the data base is not read, and the status says where and why.
    const std::string folder = csv.path() + ".folder";
    std::filesystem::create_directory(folder);
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, folder);
    // Counted before the click, so that an unchanged count shows the folder was refused before any
    // request went out.
    const uint32_t requests = rig.modem().RequestCount();
    ASSERT_TRUE(Click(dlg, "getdb"));
    EXPECT_EQ(dlg.Text("status"), "Failed to add stats to output file " + folder + ": it is a folder");
    EXPECT_EQ(rig.modem().RequestCount(), requests) << "the data base was read";
    std::filesystem::remove(folder);

    rig.ccp->WithNode(6, [](sim::CcpNodeState& s) { s.shortDb = true; return 0; });
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(Click(dlg, "getdb"));
    EXPECT_EQ(dlg.Text("status"), "Failure");  // 195 bytes are not a data base
  });
  // The header repeats each gain once per rate, so two rates give "Gain 1" twice. The block starts
  // with a newline and has none at its end, which is why two of them can be joined directly.
  const std::string block =
      "\nNodes: ,ID 6 Gain 1, ID 6 Gain 1, ID 6 Gain 3, ID 6 Gain 3, "
      "\nTx = 5, QAM 1 16 FSR=1  , QAM 2 16 FSR=3  , QAM 1 16 FSR=57  , QAM 2 16 FSR=59  , ";
  // Exactly two blocks: neither the refused folder nor the short data base has added a third.
  EXPECT_EQ(ReadAll(csv.path()), block + block);
}

// Node 1 (through the modem) or a remote node answers the data-base or
// status read with fewer data bytes than its reply holds: the read fails,
// nothing is appended to the statistics file and no value is shown.
struct ShortCase {
  const char* name;
  uint16_t node;
  const char* button;
  uint32_t keepBytes;  // of 198 (transmitter and data base) or 4 (status)
  const char* status;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class CcpShortReply : public CcpDialog, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(CcpShortReply, FailsAndLeavesTheStatisticsFileAsItWas) {
  const ShortCase& c = GetParam();
  constexpr uint8_t kCcpCommand = hostframe::CommandByte(0, 16);
  // Node 1 answers by way of the modem, so its answer is cut there. A remote node's answer is cut
  // in the node's own state, which leaves the modem in order.
  if (c.node == 1) {
    rig.modem().SetFault({sim::FaultMode::ShortReply, 0, kCcpCommand, 0, c.keepBytes});
  } else {
    rig.network->WithNode(c.node, [&](sim::RemoteNodeState& s) {
      s.fault = sim::RemoteFault::ShortReply;
      s.faultCommand = kCcpCommand;
      s.shortKeep = c.keepBytes;
    });
  }
  ScratchFile csv("ccpshort");
  { std::ofstream(csv.path()) << "earlier\n"; }
  // The status button asks the node last started. Setting it here points the read at the wanted
  // node without running a start first.
  settings.testedNode = c.node;
  Open([&](CDlg_CCP& dlg) {
    ASSERT_TRUE(dlg.UserTypes("nodeid", std::to_string(c.node)));
    // Only the data-base read asks for a file; the status read shows its result in the dialog
    // alone.
    if (std::string(c.button) == "getdb") rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(Click(dlg, c.button));
    EXPECT_EQ(dlg.Text("status"), c.status);
  });
  // The file is seeded with one line, so a failed read that emptied the file would be caught as
  // well as one that added to it.
  EXPECT_EQ(ReadAll(csv.path()), "earlier\n");
}

// 197 of 198 bytes is the closest miss: a single absent byte must already fail the read. At the
// other end, a status answer with no data at all fails in the same way as one cut to 3 of 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Reads, CcpShortReply,
    ::testing::Values(ShortCase{"LocalDataBaseCut", 1, "getdb", 100, "Failure"},
                      ShortCase{"RemoteDataBaseOneByteShort", 5, "getdb", 197, "Failure"},
                      ShortCase{"LocalStatusCut", 1, "ccpstatus", 3, "Failed to get status"},
                      ShortCase{"RemoteStatusWithoutData", 5, "ccpstatus", 0, "Failed to get status"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The nodes in use are read as the dialog opens: a pulled adapter leaves the
// list at node 1 and says that it could not be read.
TEST_F(CcpDialog, NodesInUseThatCannotBeReadAreSaid) {
  // Set before Open, as the read begins when the dialog opens. No script step could come early
  // enough.
  rig.modem().SetFault({sim::FaultMode::RemovedDevice, 1});
  Open([&](CDlg_CCP& dlg) {
    EXPECT_EQ(dlg.Tested(), (std::vector<uint16_t>{1}));
    EXPECT_EQ(dlg.Text("status"), CDlg_CCP::kNodesUnreadText);
  });
  rig.modem().PlugBack();
}

// A CCP read against a failing modem or node (no answer, a pulled adapter,
// a short answer): while it reads the status says so, it ends in its failure
// text, and the statistics file keeps what it held. Node 1 is the local
// modem (its commands wait 5 s, so it is pulled or cut rather than silent);
// 5 and 6 answer through it. "Get Net. DB" names the nodes whose data base
// did not come, never "Done".
struct FailedReadCase {
  const char* name;
  uint16_t node;
  const char* button;
  enum class Fault : uint8_t { Pulled, Silent, Short } fault;
  const char* status;
};
void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

class CcpFailedRead : public CcpDialog, public ::testing::WithParamInterface<FailedReadCase> {};

TEST_P(CcpFailedRead, SaysItReadsAndEndsInItsFailure) {
  const FailedReadCase& c = GetParam();
  constexpr uint8_t kCcpCommand = hostframe::CommandByte(0, 16);
  using F = FailedReadCase::Fault;
  // For the network read the fault sits on node 6, while node 5 stays the node last started. The
  // failure text must therefore name the node that did not answer, not the one in the box.
  const uint16_t faulty = std::string(c.button) == "getnetdb" ? 6 : c.node;
  ScratchFile csv("ccpfailed");
  { std::ofstream(csv.path()) << "earlier\n"; }
  settings.testedNode = c.node;
  Open([&](CDlg_CCP& dlg) {
    ASSERT_TRUE(dlg.UserTypes("nodeid", std::to_string(c.node)));
    if (faulty == 1) {
      // The modem can be pulled or cut and a remote node silent or cut; the kind that does not fit
      // falls to the short reply. A new row has to pair the fault with the right sort of node.
      rig.modem().SetFault({c.fault == F::Pulled ? sim::FaultMode::RemovedDevice : sim::FaultMode::ShortReply, 0,
                            kCcpCommand, 0, 2});
    } else {
      rig.network->WithNode(faulty, [&](sim::RemoteNodeState& s) {
        s.fault = c.fault == F::Silent ? sim::RemoteFault::Silent : sim::RemoteFault::ShortReply;
        s.faultCommand = kCcpCommand;
        s.shortKeep = 2;
      });
    }
    if (std::string(c.button) != "ccpstatus") rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    // Click is not used here, because it would return only after the read has ended and the
    // waiting text could no longer be seen.
    ASSERT_TRUE(dlg.UserClicks(c.button));
    EXPECT_EQ(dlg.Text("status"), "Please wait...");
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.Text("status"), c.status);
  });
  if (c.fault == F::Pulled) rig.modem().PlugBack();
  const std::string kept = ReadAll(csv.path());
  if (std::string(c.button) == "getnetdb") {
    // The network read writes its block even when a node fails, so only the start of the file is
    // compared. The single reads must leave the file exactly as it was.
    EXPECT_TRUE(kept.starts_with("earlier\n")) << "the run appends its block";
  } else {
    EXPECT_EQ(kept, "earlier\n");
  }
}

using FR = FailedReadCase;
INSTANTIATE_TEST_SUITE_P(
    Reads, CcpFailedRead,
    ::testing::Values(FR{"LocalDataBasePulled", 1, "getdb", FR::Fault::Pulled, "Failure"},
                      FR{"RemoteDataBaseSilent", 5, "getdb", FR::Fault::Silent, "Failure"},
                      FR{"LocalStatusPulled", 1, "ccpstatus", FR::Fault::Pulled, "Failed to get status"},
                      FR{"RemoteStatusSilent", 5, "ccpstatus", FR::Fault::Silent, "Failed to get status"},
                      FR{"NetDataBaseSilentNode", 5, "getnetdb", FR::Fault::Silent,
                         "Failure - no DB from node(s) 6"},
                      FR{"NetDataBaseShortNode", 5, "getnetdb", FR::Fault::Short, "Failure - no DB from node(s) 6"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(CcpDialog, NetworkRunWritesOneRowPerTestedNodeAndSkipsAWrongTransmitter) {
  ScratchFile csv("ccpnet");
  // Node 6 names a transmitter that is not in the run, so its column must stay empty in each row,
  // although it is started and heard by the others.
  rig.ccp->WithNode(6, [](sim::CcpNodeState& s) { s.reportTransmitter = 99; return 0; });
  Open([&](CDlg_CCP& dlg) {
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    // A plain click, so that the buttons can be checked while the run is busy: abort and status
    // are available, a single start is not.
    ASSERT_TRUE(dlg.UserClicks("startnet"));
    EXPECT_EQ(dlg.Text("status"), "File selected :" + csv.path());
    EXPECT_TRUE(dlg.Ctl("abortnet").Enabled());
    EXPECT_TRUE(dlg.Ctl("ccpstatus").Enabled());
    EXPECT_FALSE(dlg.Ctl("startccp").Enabled());
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.Text("status"), "Success");
    EXPECT_FALSE(dlg.Ctl("abortnet").Enabled());
  });
  const uint8_t p = 0x70;
  const uint32_t r = 0xF0;
  const std::string empty = ccp::EmptyCells(12);
  const std::vector<std::string> lines = Lines(ReadAll(csv.path()));
  // The size is asserted, not just expected, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 5u);
  // Only the start of this line is compared; whatever follows it is left open.
  EXPECT_EQ(lines[0].rfind("CCP Start :, ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Nodes: ," + ccp::HeaderCells(1, p, r) + ccp::HeaderCells(5, p, r) +
                          ccp::HeaderCells(6, p, r));
  // The columns are nodes 1, 5 and 6 in each row. A node does not receive itself, so node 1 is
  // empty here, node 5 holds what it heard, and node 6 is empty because of its wrong transmitter.
  EXPECT_EQ(lines[2], "Tx = 1, " + empty + Fsr(5, 1, p, r) + empty);
  EXPECT_EQ(lines[3], "Tx = 5, " + Fsr(1, 5, p, r) + empty + empty);
  EXPECT_EQ(lines[4], "Tx = 6, " + Fsr(1, 6, p, r) + Fsr(5, 6, p, r) + empty);
  EXPECT_EQ(rig.ccp->Starts(), (std::vector<std::pair<uint16_t, uint16_t>>{{1, 1}, {5, 5}, {6, 6}}));
  EXPECT_TRUE(rig.ccp->StopsTo().empty());
  EXPECT_EQ(settings.testedNode, 6);
  EXPECT_EQ(settings.statsPath, csv.path());
  // 3000 ms after the clears, and 3000 ms after each of node 6's three wrong data bases.
  EXPECT_EQ(rig.pauses.load(), 3000u + 2 * 3000u);
}

TEST_F(CcpDialog, AbortDuringAWaitStopsTheNodeThreeTimesAndFails) {
  ScratchFile csv("ccpabort");
  rig.ccp->WithNode(5, [](sim::CcpNodeState& s) { s.neverFinishes = true; return 0; });
  Open([&](CDlg_CCP& dlg) {
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(dlg.UserClicks("startnet"));
    // The second start is node 5's. Node 1 has finished by then and node 5 does not finish, so the
    // run stays in this wait and the abort falls into it.
    ASSERT_TRUE(rig.RunUntil([&] { return rig.ccp->Starts().size() == 2; }));
    // Closing is refused while the run is busy.
    rig.ui.ExpectMessageBox({"An operation is still running. Please wait until it ends.", ui::IDOK});
    dlg.UserCloses();
    EXPECT_FALSE(dlg.Ended());
    rig.ui.ExpectMessageBox({"This Operation will Abort the Process?", ui::IDYES, "Confirm Abort Operation"});
    ASSERT_TRUE(dlg.UserClicks("abortnet"));
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.Text("status"), "Failure");
  });
  // An abort sends the stop three times, to node 5 only; node 1 had already finished.
  EXPECT_EQ(rig.ccp->StopsTo(), (std::vector<uint16_t>{5, 5, 5}));
  const std::vector<std::string> lines = Lines(ReadAll(csv.path()));
  // The start line, the header and the row of node 1, then the row of node 5, which was begun but
  // got no cells. Node 6 has no row because the run ended.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Tx = 5, ");
}

TEST_F(CcpDialog, AWaitThatRunsOutStopsOnceAndTheRunGoesOn) {
  ScratchFile csv("ccptimeout");
  // The time-out is delay x packets x cells plus a fixed part, so a delay of 0 leaves only the
  // fixed part.
  settings.delayMs = 0;  // time-out: the waits' 300 ms
  rig.ccp->WithNode(5, [](sim::CcpNodeState& s) { s.neverFinishes = true; return 0; });
  Open([&](CDlg_CCP& dlg) {
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(dlg.UserClicks("startnet"));
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.Text("status"), "Success");
  });
  // One stop, unlike the three of an abort, and the file still has all five lines: running out of
  // time costs the run neither node 5's row nor node 6's.
  EXPECT_EQ(rig.ccp->StopsTo(), std::vector<uint16_t>{5});
  EXPECT_EQ(Lines(ReadAll(csv.path())).size(), 5u);
}

// Node 5 finishes after its wait ran out, while node 6's data base is read:
// that finish names no node and ends no wait of node 6, which never finishes
// and is stopped at its own time-out.
TEST_F(CcpDialog, ALateFinishDuringTheDataBaseReadsEndsNoWaitOfTheNextNode) {
  ScratchFile csv("ccplatefinish");
  settings.delayMs = 0;  // time-out: the waits' 300 ms
  // Node 5's wait ends at 300 ms and its finish comes at 400 ms. Node 6 takes 250 ms to answer, so
  // the reads that follow the wait are still going on at that moment.
  rig.ccp->WithNode(5, [](sim::CcpNodeState& s) { s.finishDelayMs = 400; return 0; });
  rig.ccp->WithNode(6, [](sim::CcpNodeState& s) { s.neverFinishes = true; return 0; });
  rig.network->WithNode(6, [](sim::RemoteNodeState& s) { s.answerDelayMs = 250; });
  Open([&](CDlg_CCP& dlg) {
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(dlg.UserClicks("startnet"));
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.Text("status"), "Success");
  });
  // If the late finish were kept for the next wait, node 6 would count as finished and its stop
  // would not appear in this list.
  EXPECT_EQ(rig.ccp->StopsTo(), (std::vector<uint16_t>{5, 6}));
}

TEST_F(CcpDialog, ANodeThatDoesNotStartEndsTheRunWithoutWaiting) {
  ScratchFile csv("ccpnostart");
  // Refusing the start is the case under test. The node is also set not to finish, so a run that
  // waited all the same would sit through its full time-out and fail the time check.
  rig.ccp->WithNode(5, [](sim::CcpNodeState& s) { s.refuseStart = true; s.neverFinishes = true; return 0; });
  const auto began = std::chrono::steady_clock::now();
  Open([&](CDlg_CCP& dlg) {
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(dlg.UserClicks("startnet"));
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.Text("status"), "Failure");
  });
  // The wait would have lasted 60300 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(rig.ccp->WithNode(5, [](sim::CcpNodeState& s) { return s.starts; }), 0u);
  // A refused start is followed by the same three stops as an abort.
  EXPECT_EQ(rig.ccp->StopsTo(), (std::vector<uint16_t>{5, 5, 5}));
}

TEST_F(CcpDialog, NetDbCoversNotTestedNodesAfterTheTestedOnes) {
  ScratchFile csv("ccpnetdb");
  settings.testedNode = 5;
  rig.ccp->WithNode(6, [](sim::CcpNodeState& s) { s.transmitter = 5; return 0; });
  // Node 1 answers, but its data base names transmitter 9 while the row is for node 5, so its
  // cells stay empty.
  rig.ccp->WithNode(1, [](sim::CcpNodeState& s) { s.transmitter = 9; return 0; });
  Open([&](CDlg_CCP& dlg) {
    ASSERT_TRUE(dlg.UserSelects("tested", 2));
    ASSERT_TRUE(dlg.UserClicks("tonottested"));  // 6 is not tested
    // No file is chosen. The run fails at once, which is why the status is read without waiting.
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, std::nullopt);
    ASSERT_TRUE(dlg.UserClicks("getnetdb"));
    EXPECT_EQ(dlg.Text("status"), "Failure");
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(dlg.UserClicks("getnetdb"));
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(dlg.Text("status"), "Done");
  });
  const uint8_t p = 0x70;
  const uint32_t r = 0xF0;
  // Only the transmitter is set, as in the simulated node; the FSR bytes keep their initial values
  // on both sides.
  ccp::NodeDb six;
  six.transmitter = 5;
  // Tested nodes 1 and 5 come first and node 6 from the other list last. Node 5 is the transmitter
  // itself, so only the third group holds values.
  EXPECT_EQ(ReadAll(csv.path()), "\nNodes: ," + ccp::HeaderCells(1, p, r) + ccp::HeaderCells(5, p, r) +
                                     ccp::HeaderCells(6, p, r) + "\nTx = 5, " + ccp::EmptyCells(12) +
                                     ccp::EmptyCells(12) + ccp::FsrCells(six, p, r) + "\n");
}

TEST_F(CcpDialog, NetDbLeavesEmptyCellsForDataBasesThatCameShort) {
  ScratchFile csv("ccpnetshort");
  settings.testedNode = 5;
  // Both nodes name the right transmitter, so their empty cells can come only from the short
  // answers.
  for (uint16_t node : {1, 6}) rig.ccp->WithNode(node, [](sim::CcpNodeState& s) { s.transmitter = 5; return 0; });
  constexpr uint8_t kCcpCommand = hostframe::CommandByte(0, 16);
  rig.modem().SetFault({sim::FaultMode::ShortReply, 0, kCcpCommand, 0, 100});  // node 1, through the modem
  rig.network->WithNode(6, [&](sim::RemoteNodeState& s) {
    s.fault = sim::RemoteFault::ShortReply;
    s.faultCommand = kCcpCommand;
    s.shortKeep = 197;
  });
  Open([&](CDlg_CCP& dlg) {
    rig.ui.ExpectFileDialog(ui::FileDialogKind::Save, csv.path());
    ASSERT_TRUE(dlg.UserClicks("getnetdb"));
    ASSERT_TRUE(rig.RunUntil([&] { return !dlg.Busy(); }));
  });
  const uint8_t p = 0x70;
  const uint32_t r = 0xF0;
  // Each node keeps its 12 empty cells, so a data base that did not arrive does not shift the
  // columns after it.
  EXPECT_EQ(ReadAll(csv.path()), "\nNodes: ," + ccp::HeaderCells(1, p, r) + ccp::HeaderCells(5, p, r) +
                                     ccp::HeaderCells(6, p, r) + "\nTx = 5, " + ccp::EmptyCells(12) +
                                     ccp::EmptyCells(12) + ccp::EmptyCells(12) + "\n");
}

}  // namespace
