// The factory-defaults dialogs against the simulated modem's tables 8 and 9:
// what the form shows of set and unset entries, the writes of Set in their
// order, the export file, and the refusals that keep a wrong value from being
// written for good.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "cfg_sim_fixture.h"
#include "config/dlgfactorydefaults.h"
#include "config/dlgfactorydefaultuser.h"
#include "link/hostframe.h"
#include "sim/sim_catalogue.h"
#include "support/typed_attacks.h"
#include "ui/valuex.h"

namespace {

using sim::ParamRequest;
using R = ParamRequest;

// Table 8 holds the factory values, table 9 the markers telling which of them are set, and table 6
// the current values.
constexpr uint8_t kValues = 8, kMarkers = 9, kMain = 6;
constexpr sim::Generation kNovar = sim::Generation::Novar;

// The ten reads of a whole form: tables 8 and 9 in five blocks each.
std::vector<R> FormReads() {
  std::vector<R> out;
  for (uint8_t t : {kValues, kMarkers}) {
    // Index and count of each block: words 0..103 and 104..187, then sixteen flags each from 256,
    // 512 and 768. The tests compare whole request lists, so the order of blocks and tables
    // counts.
    for (auto [index, count] : {std::pair<uint16_t, uint16_t>{0, 104}, {104, 84}, {256, 16}, {512, 16}, {768, 16}}) {
      out.push_back(R::Read(t, index, count));
    }
  }
  return out;
}

class FactoryTest : public CfgSimFixture {
 protected:
  // The default argument keeps the fixture default-constructible, as TEST_F needs; parameterized
  // fixtures pass their own generation.
  explicit FactoryTest(sim::Generation g = sim::Generation::Novar) : CfgSimFixture(g) {}

  // A factory value written and marked set (a word's marker: anything but
  // 0xFF; a flag's: not 0).
  void Burn(uint16_t index, uint16_t value) {
    modem().WithState([&](sim::SimState& s) {
      s.tables.Set(kValues, index, value);
      // Marker 1 serves both kinds: it is not 0xFF, so a word counts as set, and it is not 0, so a
      // flag does too.
      s.tables.Set(kMarkers, index, 1);
    });
  }
  // Looks into the simulator's table directly, so a check of a written value does not depend on
  // the dialog reading it back.
  uint32_t Factory(uint16_t index) {
    return modem().WithState([&](sim::SimState& s) { return s.tables.Get(kValues, index); });
  }
  // Every word and flag of the form marked set.
  void BurnAll() {
    for (const fdu::Field& f : fdu::Fields()) Burn(f.index, 1);
  }
  // Keeps the order and the repeats of the logged writes, so retries of a refused write show up as
  // separate entries.
  std::vector<R> Writes() {
    std::vector<R> out;
    for (const R& r : sim::ParamRequests(modem())) {
      if (r.kind == R::Kind::Write) out.push_back(r);
    }
    return out;
  }
  // No selection gives an empty string, which is how the tests recognise a list whose entry is
  // unset.
  static std::string Entry(ui::Form& f, const char* name) {
    auto& list = f.Get<ui::ListBox>(name);
    return list.CurSel() < 0 ? "" : list.Items()[list.CurSel()];
  }
  // An absent text gives the item count, one past the last position, rather than -1, so a caller
  // should check that the selection succeeded.
  static int EntryIndex(ui::Form& f, const char* name, const std::string& entry) {
    const auto& items = f.Get<ui::ListBox>(name).Items();
    return static_cast<int>(std::find(items.begin(), items.end(), entry) - items.begin());
  }
  // Opens the form (generation as the fixture's modem), runs `script` once
  // the read of the opening has ended, closes.
  void RunForm(uint8_t generation, const std::function<void(ui::Form&)>& script) {
    DlfFactoryDefaultUser dlg(ui_);
    dlg.SetChipGeneration(generation);
    // Lets Click wait on this dialog. The lambda refers to the local dlg, so it is dropped again
    // after DoModal, before dlg goes out of scope.
    busy_ = [&] { return dlg.Busy(); };
    ui_.ScriptModal("Factory Defaults", [&](ui::Form& f) {
      // The opening starts a read on the worker; until it has ended the form does not yet tell set
      // entries from unset ones. A failed wait leaves the script at once.
      ASSERT_TRUE(RunUntil([&] { return !dlg.Busy(); }));
      script(f);
      f.UserCloses();
    });
    EXPECT_EQ(dlg.DoModal(hcmd()), ui::IDOK);
    busy_ = nullptr;
  }
  // A click whose command runs on the dialog's worker, and the wait for
  // its outcome.
  void Click(ui::Form& f, const char* button) {
    // Message boxes and file dialogs that the command raises must be expected before this call. A
    // failed wait returns from Click alone, and the calling script goes on.
    f.UserClicks(button);
    ASSERT_TRUE(RunUntil([&] { return !busy_(); }));
  }
  // Filled only while RunForm has a dialog open; calling it when empty would throw.
  std::function<bool()> busy_;
};

TEST_F(FactoryTest, ShowsSetEntriesReadOnlyAndLeavesTheOthersEmpty) {
  Burn(24, 100);            // Network ID
  Burn(5, 1152);            // UART rate, shown x100
  Burn(114, 7);             // from the block 104-187
  Burn(26, 31);             // Tx Mode "Auto"
  Burn(256, 1);             // Auto Configuration enabled
  // A flag that is set to 0 must still show its entry and be disabled, in contrast to the unset
  // "sendv1", which shows nothing and stays open.
  Burn(518, 0);             // Network ID selection Mode: Auto
  // One word fills two boxes, high byte first: 0x12AB puts "12" in sn15 and "AB" in sn14. The next
  // word, 97, belongs to sn13 and sn12, and so on down to 103 for sn1 and sn0.
  Burn(96, 0x12AB);         // the rightmost serial pair
  // Key words are shown in decimal: 0x5A5A is 23130.
  Burn(78, 0x5A5A);         // one node-key word
  RunForm(2, [&](ui::Form& f) {
    EXPECT_EQ(f.Text("status"), fdu::kReadDone);
    struct Shown {
      const char* name;
      bool enabled;
      std::string text;
    };
    for (const Shown& s : std::vector<Shown>{{"netid", false, "100"},   {"uartrate", false, "115200"},
                                             {"maxdepth", false, "7"},  {"nodeid", true, ""},
                                             {"key78", false, "23130"}, {"key79", true, ""},
                                             {"sn15", false, "12"},     {"sn14", false, "AB"},
                                             {"sn13", true, ""},        {"sn0", true, ""}}) {
      EXPECT_EQ(f.Ctl(s.name).Enabled(), s.enabled) << s.name;
      EXPECT_EQ(f.Text(s.name), s.text) << s.name;
    }
    // Masking hides the characters on screen, but the box still holds the number, which is why
    // key78 could be compared above. An unset key word stays readable while it is typed.
    EXPECT_TRUE(f.Ctl("key78").Masked());
    EXPECT_FALSE(f.Ctl("key79").Masked());
    EXPECT_EQ(Entry(f, "txmode"), "Auto");
    EXPECT_FALSE(f.Ctl("txmode").Enabled());
    EXPECT_EQ(Entry(f, "autoconfig"), "Enabled");
    EXPECT_EQ(Entry(f, "netidmode"), "Auto");
    EXPECT_FALSE(f.Ctl("netidmode").Enabled());
    EXPECT_EQ(Entry(f, "opmode"), "");
    EXPECT_TRUE(f.Ctl("opmode").Enabled());
    EXPECT_EQ(Entry(f, "sendv1"), "");
    EXPECT_TRUE(f.Ctl("sendv1").Enabled());
  });
  // Opening the form costs exactly the ten reads and no write.
  EXPECT_EQ(sim::ParamRequests(modem()), FormReads());
}

TEST_F(FactoryTest, SetWritesTheUnsetFieldsInOrderAfterListingThem) {
  Burn(24, 100);
  Burn(256, 1);
  Burn(96, 0x1111);
  RunForm(2, [&](ui::Form& f) {
    // UserTypes reports false when the box does not take the text; here netid is disabled because
    // index 24 is marked set.
    EXPECT_FALSE(f.UserTypes("netid", "5")) << "a set entry takes input";
    f.UserTypes("nodeid", "12");
    // The word holds hundreds on this generation, so 9600 goes out as 96.
    f.UserTypes("uartrate", "9600");
    f.UserTypes("snbytes", "4");
    f.UserTypes("key79", "513");
    // The position is looked up by text because the value written for "Auto" is 31, not its place
    // in the list.
    f.UserSelects("txmode", EntryIndex(f, "txmode", "Auto"));
    f.UserSelects("band", 1);  // "CA"
    f.UserSelects("warmstart", 1);
    f.UserSelects("netidmode", 1);  // "Forced"
    // High byte in sn13 and low byte in sn12 give word 97 = 0xABCD, listed in decimal as 43981.
    // Lower-case digits are accepted.
    f.UserTypes("sn13", "ab");
    f.UserTypes("sn12", "CD");
    // Drops the reads of the opening, so that the list compared below begins with the writes.
    modem().ClearLog();
    // The lines follow the order of writing, not of typing: snbytes was typed third and comes
    // first. Values appear as stored, 96 for the rate, while the key word is replaced by
    // asterisks.
    ui_.ExpectMessageBox({std::string(fdu::kConfirmText) +
                              "\n"
                              "\nNumber of S/N bytes in Address database (58): 4"
                              "\nNode ID (25): 12"
                              "\nUART Rate (5): 96"
                              "\nNode Key (79): ****"
                              "\nTx Mode (26): 31 Auto"
                              "\nOperation Band (95): 1 CA"
                              "\nWarm Start (514): 1 Enabled"
                              "\nNetwork ID selection Mode (518): 1 Forced"
                              "\nSerial Number (97): 43981",
                          ui::IDYES, fdu::kConfirmCaption});
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), fdu::kSetDone);
    EXPECT_EQ(f.Text("nodeid"), "12");
    EXPECT_FALSE(f.Ctl("nodeid").Enabled()) << "now set";
  });
  std::vector<R> expected{R::Write(8, 58, 1),  R::Write(8, 25, 1),  R::Write(8, 5, 1),
                          R::Write(8, 79, 1),  R::Write(8, 26, 1),  R::Write(8, 95, 1),
                          R::Write(8, 514, 1), R::Write(8, 518, 1), R::Write(8, 97, 1)};
  // After the writes the form is read again in full, and this is what turns the freshly written
  // nodeid into a disabled entry.
  for (const R& r : FormReads()) expected.push_back(r);
  EXPECT_EQ(sim::ParamRequests(modem()), expected);
  // Includes index 24, which was set beforehand and must keep its 100 despite the attempt to type
  // 5.
  for (auto [index, value] : std::vector<std::pair<uint16_t, uint32_t>>{
           {58, 4}, {25, 12}, {5, 96}, {79, 513}, {26, 31}, {95, 1}, {514, 1}, {518, 1}, {97, 0xABCD}, {24, 100}}) {
    EXPECT_EQ(Factory(index), value) << "index " << index;
  }
}

TEST_F(FactoryTest, AnsweringNoWritesNothing) {
  RunForm(2, [&](ui::Form& f) {
    f.UserTypes("nodeid", "12");
    ui_.ExpectMessageBox({std::string(fdu::kConfirmText) + "\n\nNode ID (25): 12", ui::IDNO});
    Click(f, "set");
    // Declining leaves the status of the opening read in place, as neither a write nor a new read
    // took place.
    EXPECT_EQ(f.Text("status"), fdu::kReadDone);
  });
  EXPECT_EQ(Writes(), std::vector<R>{});
}

TEST_F(FactoryTest, EverythingSetDisablesEveryFieldAndSetOnlyReadsAgain) {
  BurnAll();
  RunForm(2, [&](ui::Form& f) {
    for (const fdu::Field& field : fdu::Fields()) {
      EXPECT_FALSE(f.Ctl(field.name).Enabled()) << field.name;
      // Where low is not null, the field has a second box under that name, and both boxes must be
      // locked together.
      if (field.low != nullptr) {
        EXPECT_FALSE(f.Ctl(field.low).Enabled()) << field.low;
      }
    }
    modem().ClearLog();
    // With no unset field left the question is still asked, and answering Yes goes straight to
    // reading the form again.
    ui_.ExpectMessageBox({std::string(fdu::kConfirmText) + "\n\n(nothing to write)", ui::IDYES});
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), fdu::kSetDone);
  });
  EXPECT_EQ(sim::ParamRequests(modem()), FormReads());
}

TEST_F(FactoryTest, AFailedWriteIsNamedAndTheOthersGoOn) {
  // The normal handler is copied before it is replaced, so that the new one can pass on the
  // requests it does not refuse.
  const auto normal = modem().GetHandler(hostframe::CommandByte(2, 1));
  modem().SetHandler(hostframe::CommandByte(2, 1), [normal](sim::SimCall& call) {
    const auto p = call.request.payload;
    // Payload byte 0 is the table and byte 1 tells the index here: 25 is refused, while 58 and 29
    // pass. The size test comes first so that a short payload is not indexed past its end.
    if (p.size() >= 3 && p[1] == 25) return sim::SimReply::Status(0);
    return normal(call);
  });
  RunForm(2, [&](ui::Form& f) {
    f.UserTypes("nodeid", "12");
    f.UserTypes("snbytes", "4");
    f.UserTypes("ackretries", "3");
    ui_.ExpectMessageBox({std::string(fdu::kConfirmText) +
                              "\n\nNumber of S/N bytes in Address database (58): 4\nNode ID (25): 12\nAck Retries (29): 3",
                          ui::IDYES});
    // Comes after the confirmation, once the remaining fields have been tried, and lists just the
    // failed field.
    ui_.ExpectMessageBox({"These factory values were not written:\nNode ID (25): 12", ui::IDOK, "Error", ui::MsgIcon::Error});
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), fdu::kSetFailed);
    // The refused value left its marker unset, so the box stays open for another attempt.
    EXPECT_TRUE(f.Ctl("nodeid").Enabled());
  });
  // The refused write is tried five times, as every parameter write.
  EXPECT_EQ(Writes(), (std::vector<R>{R::Write(8, 58, 1), R::Write(8, 25, 1), R::Write(8, 25, 1), R::Write(8, 25, 1),
                                      R::Write(8, 25, 1), R::Write(8, 25, 1), R::Write(8, 29, 1)}));
  // Index 29 comes after the refused 25, so its value proves that the run was not cut short.
  EXPECT_EQ(Factory(29), 3u);
}

TEST_F(FactoryTest, AFailedReadLeavesEveryFieldDisabledAndSetUnavailable) {
  const auto normal = modem().GetHandler(hostframe::CommandByte(2, 2));
  modem().SetHandler(hostframe::CommandByte(2, 2), [normal](sim::SimCall& call) {
    // Only the marker table fails while the values read well. Without markers a set entry cannot
    // be told from an unset one, so no field may be opened for input.
    if (call.request.payload[0] == kMarkers) return sim::SimReply::Status(0);
    return normal(call);
  });
  // Opened without RunForm because the state of the button has to be seen before the read ends,
  // and RunForm waits for that end before it calls the script.
  DlfFactoryDefaultUser dlg(ui_);
  dlg.SetChipGeneration(2);
  ui_.ScriptModal("Factory Defaults", [&](ui::Form& f) {
    // Must stay ahead of the wait below, since it looks at the form while the worker is still
    // reading.
    EXPECT_FALSE(f.Ctl("set").Enabled()) << "while the form is read";
    ASSERT_TRUE(RunUntil([&] { return !dlg.Busy(); }));
    EXPECT_EQ(f.Text("status"), fdu::kReadFailed);
    EXPECT_FALSE(f.Ctl("nodeid").Enabled());
    EXPECT_FALSE(f.Ctl("set").Enabled());
    f.UserCloses();
  });
  dlg.DoModal(hcmd());
  EXPECT_EQ(Writes(), std::vector<R>{});
}

// ---- Typed values that Set refuses before anything is written.
struct RefusalCase {
  const char* name;
  // Decides both the simulated modem and the generation the dialog is given, so the two agree.
  sim::Generation generation;
  const char* box;   // the field typed into
  const char* text;
  const char* other;  // a second box, typed with `otherText` (or null)
  const char* otherText;
  // The part of the message after the "Nothing was written:" line; it names the field, its index
  // and the text.
  const char* refusal;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FactoryRefusalTest : public FactoryTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  // gtest sets the parameter before it constructs the fixture, so GetParam() can already be used
  // here.
  FactoryRefusalTest() : FactoryTest(GetParam().generation) {}
};

TEST_P(FactoryRefusalTest, RefusesTheWholeSetAndWritesNothing) {
  const RefusalCase& c = GetParam();
  RunForm(static_cast<uint8_t>(c.generation), [&](ui::Form& f) {
    f.UserTypes("netsize", "50");  // a good value that must not go out either
    f.UserTypes(c.box, c.text);
    if (c.other != nullptr) f.UserTypes(c.other, c.otherText);
    // No confirmation is expected ahead of this box: the fields are checked before the user is
    // asked anything.
    ui_.ExpectMessageBox({std::string("Nothing was written:\n") + c.refusal, ui::IDOK, "Error", ui::MsgIcon::Error});
    Click(f, "set");
    EXPECT_EQ(f.Text("status"), fdu::kReadDone);
  });
  EXPECT_EQ(Writes(), std::vector<R>{});
}

// The Kavel bound follows from its factor of 10: 655359 / 10 cut to 65535 still fits a word, while
// 655360 gives 65536. A serial word needs both of its boxes, so one filled box beside an empty one
// is refused as well.
const RefusalCase kRefusals[] = {
    {"WordAbove16Bits", kNovar, "nodeid", "70000", nullptr, nullptr, "Node ID (25): 70000 is outside 0..65535"},
    {"NotANumber", kNovar, "nodeid", "12x", nullptr, nullptr, "Node ID (25): \"12x\" is not a decimal number"},
    {"Negative", kNovar, "netid", "-1", nullptr, nullptr, "Network ID (24): \"-1\" is not a decimal number"},
    {"KavelUartRateAboveItsWord", sim::Generation::Kavel, "uartrate", "655360", nullptr, nullptr,
     "UART Rate (5): 655360 is outside 0..655359"},
    {"KeyWordAbove16Bits", kNovar, "key85", "65536", nullptr, nullptr, "Node Key (85): 65536 is outside 0..65535"},
    {"SerialWithOneByte", kNovar, "sn15", "12", nullptr, nullptr,
     "Serial Number (96): \"12\" \"\" are not two hexadecimal bytes"},
    {"SerialNotHex", kNovar, "sn1", "1G", "sn0", "00", "Serial Number (103): \"1G\" \"00\" are not two hexadecimal bytes"},
};
INSTANTIATE_TEST_SUITE_P(Fields, FactoryRefusalTest, ::testing::ValuesIn(kRefusals));

// Every attack on a word (an empty word is left unset, so blanks are no
// attack here) and on a serial number, in one opened form: the whole Set is
// refused naming the text, nothing is written.
TEST_F(FactoryTest, EveryTextABoxCannotHoldWritesNothing) {
  // A refused Set leaves the form open and editable, so one form serves the whole series of texts.
  RunForm(2, [&](ui::Form& f) {
    for (const std::string& text : typed_attacks::NotUnsigned()) {
      // An edit that takes fewer characters cuts a longer text.
      const std::size_t limit = f.Ctl("nodeid").TextLimit();
      // A limit of 0 means that the box has none. A cut text would be quoted in its shortened form
      // and would not match the message expected below.
      if (ui::IsBlank(text) || (limit != 0 && text.size() > limit)) continue;
      SCOPED_TRACE("nodeid typed \"" + text.substr(0, 24) + "\"");
      f.UserTypes("nodeid", text);
      ui_.ExpectMessageBox({"Nothing was written:\nNode ID (25): \"" + text + "\" is not a decimal number", ui::IDOK,
                            "Error", ui::MsgIcon::Error});
      Click(f, "set");
    }
    // Without this the last bad text would stay in nodeid and be refused along with the serial
    // number. An empty box counts as left unset.
    f.UserTypes("nodeid", "");
    for (const std::string& text : typed_attacks::NotHex()) {
      const std::size_t limit = f.Ctl("sn1").TextLimit();
      if (ui::IsBlank(text) || (limit != 0 && text.size() > limit)) continue;
      SCOPED_TRACE("sn1 typed \"" + text.substr(0, 24) + "\"");
      // The low box gets a good byte, so the refusal can come from sn1 alone.
      f.UserTypes("sn0", "00");
      f.UserTypes("sn1", text);
      ui_.ExpectMessageBox({"Nothing was written:\nSerial Number (103): \"" + text +
                                "\" \"00\" are not two hexadecimal bytes",
                            ui::IDOK, "Error", ui::MsgIcon::Error});
      Click(f, "set");
    }
  });
  EXPECT_EQ(Writes(), std::vector<R>{});
}

// ---- What each generation shows for a stored value, and writes for a choice.
struct GenerationCase {
  const char* name;
  sim::Generation generation;
  uint16_t index;        // stored value (shown case) or written value (write case)
  // The raw table word before any scaling or list lookup; 1152 may appear as "115200".
  uint16_t stored;
  const char* box;
  std::string shown;     // text or entry the stored value shows
  std::string typed;     // typed text or chosen entry
  // The raw word expected in table 8 after Set, which need not equal `stored`: the two tests use
  // separate columns of the row.
  uint16_t written;
  std::string confirmed;  // its line in the confirmation
};
void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.name; }

class FactoryGenerationTest : public FactoryTest, public ::testing::WithParamInterface<GenerationCase> {
 protected:
  FactoryGenerationTest() : FactoryTest(GetParam().generation) {}
  // Gives the dialog the number of the same generation the simulated modem was built with.
  uint8_t Gen() const { return static_cast<uint8_t>(GetParam().generation); }
};

TEST_P(FactoryGenerationTest, ShowsTheStoredValue) {
  const GenerationCase& c = GetParam();
  // Has to happen before RunForm, because the form takes its contents from the read made at
  // opening.
  Burn(c.index, c.stored);
  RunForm(Gen(), [&](ui::Form& f) {
    // The control tells whether to compare a list entry or a text, so the table needs no column
    // for it.
    const bool list = f.Ctl(c.box).Kind() == ui::ControlKind::ComboBox;
    EXPECT_EQ(list ? Entry(f, c.box) : f.Text(c.box), c.shown);
  });
}

TEST_P(FactoryGenerationTest, WritesTheTypedOrChosenValue) {
  const GenerationCase& c = GetParam();
  // Nothing is marked set beforehand in this test; a set field would be disabled and would not
  // take the value.
  RunForm(Gen(), [&](ui::Form& f) {
    if (f.Ctl(c.box).Kind() == ui::ControlKind::ComboBox) {
      // If the text is missing from the list, EntryIndex gives a position past the end, and the
      // script stops here instead of confirming the wrong value.
      ASSERT_TRUE(f.UserSelects(c.box, EntryIndex(f, c.box, c.typed))) << c.typed;
    } else {
      f.UserTypes(c.box, c.typed);
    }
    ui_.ExpectMessageBox({std::string(fdu::kConfirmText) + "\n\n" + c.confirmed, ui::IDYES});
    Click(f, "set");
  });
  // Exactly one write, so choosing a value in one field does not drag others along.
  EXPECT_EQ(Writes(), std::vector<R>{R::Write(8, c.index, 1)});
  EXPECT_EQ(Factory(c.index), c.written);
}

// Showing and writing are tested separately because they need not mirror each other: Kavel shows a
// stored 5 as CA3 but writes 4 when CA3 is chosen. The rate 9600 is stored as 96 with factor 100
// and as 960 with factor 10.
const GenerationCase kGenerations[] = {
    {"MirotUartRateTimes100", sim::Generation::Mirot, 5, 1152, "uartrate", "115200", "9600", 96, "UART Rate (5): 96"},
    {"KavelUartRateTimes10", sim::Generation::Kavel, 5, 960, "uartrate", "9600", "9600", 960, "UART Rate (5): 960"},
    {"KavelAribIs128", sim::Generation::Kavel, 95, 0x80, "band", "ARIB", "ARIB", 128, "Operation Band (95): 128 ARIB"},
    {"KavelStored3IsCA2", sim::Generation::Kavel, 95, 3, "band", "CA2", "CENELEC B", 3, "Operation Band (95): 3 CA2"},
    {"KavelStored5IsCA3", sim::Generation::Kavel, 95, 5, "band", "CA3", "CA3", 4, "Operation Band (95): 4 CA3"},
    {"KavelTxModeByPosition", sim::Generation::Kavel, 26, 2, "txmode", "ERM", "RM", 1, "Tx Mode (26): 1 RM"},
    {"MirotBandByPosition", sim::Generation::Mirot, 95, 4, "band", "CA3", "CA4", 5, "Operation Band (95): 5 CA4"},
    {"NovarAutoIs31", sim::Generation::Novar, 26, 31, "txmode", "Auto", "Auto", 31, "Tx Mode (26): 31 Auto"},
    {"NovarUnknownIsQpskX32", sim::Generation::Novar, 26, 2, "txmode", "QPSK x32, RSt = 8", "BPSK x16, RSt = 8", 16,
     "Tx Mode (26): 16 BPSK x16, RSt = 8"},
};
INSTANTIATE_TEST_SUITE_P(Generations, FactoryGenerationTest, ::testing::ValuesIn(kGenerations));

// ---- The export file.
class FactoryExportTest : public FactoryTest {
 protected:
  // One file per test process: ctest runs the tests of this fixture at once.
  std::string path_ = ::testing::TempDir() + "factory_export_test-" + std::to_string(::getpid()) + ".bin";
  // A file that cannot be opened yields an empty vector, so a missing file and an empty one look
  // the same to the caller.
  std::vector<uint8_t> File() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Removing a file that does not exist is no error, so tests that exported nothing can end here
  // too.
  void TearDown() override {
    std::filesystem::remove(path_);
    FactoryTest::TearDown();
  }
};

TEST_F(FactoryExportTest, ListsEveryHeldValueInTheOrderOfSetAndLeavesTheKeyOut) {
  Burn(24, 100);
  Burn(256, 1);
  // A key word that is set; with "exportkey" left alone, neither this one nor the typed key80 may
  // reach the file.
  Burn(78, 0x1111);
  RunForm(2, [&](ui::Form& f) {
    f.UserTypes("nodeid", "12");
    f.UserTypes("key80", "2");
    f.UserSelects("opmode", 3);
    ui_.ExpectFileDialog(ui::FileDialogKind::Save, path_);
    Click(f, "export");
    EXPECT_EQ(f.Text("status"), fdu::kExportDone);
  });
  // Four bytes per entry: index, then value, low byte first in both. 0x19 0x00 0x0C 0x00 is index
  // 25 with value 12, and 0x00 0x01 is index 256. Typed values and values already set are mixed in
  // the order of the fields.
  EXPECT_EQ(File(), (std::vector<uint8_t>{0x19, 0x00, 0x0C, 0x00,    // Node ID 12
                                          0x18, 0x00, 0x64, 0x00,    // Network ID 100 (set)
                                          0x31, 0x00, 0x03, 0x00,    // Operation Mode "Base"
                                          0x00, 0x01, 0x01, 0x00}));  // Auto Configuration enabled (set)
  // Exporting typed values must not write them to the modem.
  EXPECT_EQ(Writes(), std::vector<R>{});
}

TEST_F(FactoryExportTest, TheKeyGoesInOnlyAfterTheWarningIntoAnOwnerOnlyFile) {
  Burn(78, 0x1111);
  // No has to come first: after a Yes the file would exist, and the check for an empty result
  // could fail on old contents.
  for (int answer : {ui::IDNO, ui::IDYES}) {
    RunForm(2, [&](ui::Form& f) {
      f.UserChecks("exportkey", true);
      ui_.ExpectMessageBox({fdu::kKeyWarning, answer, "Export to File", ui::MsgIcon::Warning});
      ui_.ExpectFileDialog(ui::FileDialogKind::Save, path_);
      Click(f, "export");
    });
    if (answer == ui::IDNO) {
      EXPECT_EQ(File(), std::vector<uint8_t>{});
    } else {
      // Index 78 is 0x4E, followed by the value 0x1111; no other entry was set or typed.
      EXPECT_EQ(File(), (std::vector<uint8_t>{0x4E, 0x00, 0x11, 0x11}));
      struct stat st{};
      ASSERT_EQ(stat(path_.c_str(), &st), 0);
      // The mask strips the file type bits and leaves the permissions; 0600 is read and write for
      // the owner and nothing for group or others.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(FactoryExportTest, CancelWritesNothingAndAnUnwritableFileSaysSo) {
  RunForm(2, [&](ui::Form& f) {
    f.UserTypes("nodeid", "12");
    // No path stands for a cancelled file dialog, after which the status must still be that of the
    // opening read.
    ui_.ExpectFileDialog(ui::FileDialogKind::Save, std::nullopt);
    Click(f, "export");
    EXPECT_EQ(f.Text("status"), fdu::kReadDone);
    // The parent folder does not exist, so creating the file fails and the message carries the
    // system's text for that error.
    const std::string bad = ::testing::TempDir() + "no-such-folder/x.bin";
    ui_.ExpectFileDialog(ui::FileDialogKind::Save, bad);
    ui_.ExpectMessageBox({bad + ": No such file or directory", ui::IDOK, "Error", ui::MsgIcon::Error});
    Click(f, "export");
    EXPECT_EQ(f.Text("status"), fdu::kExportFailed);
  });
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// ---- The single-entry dialog.
class SingleFactoryTest : public FactoryTest {
 protected:
  // Unlike RunForm this calls the script as soon as the form opens, without waiting for a read
  // first.
  void Run(const std::function<void(ui::Form&)>& script) {
    DlgFactoryDefaults dlg(ui_);
    // Points at a local object, so Click may be used inside the script only; the pointer is
    // cleared again once DoModal returns.
    dlg_ = &dlg;
    ui_.ScriptModal("Factory Default Settings", [&](ui::Form& f) {
      script(f);
      f.UserCloses();
    });
    dlg.DoModal(hcmd());
    dlg_ = nullptr;
  }
  // A click whose command runs on the dialog's worker, and the wait for
  // its outcome.
  void Click(ui::Form& f, const char* button) {
    // Hides the Click of the base fixture, which waits on busy_; Run does not fill that one.
    f.UserClicks(button);
    ASSERT_TRUE(medrana_test::RunUntil(ui_, [&] { return !dlg_->Busy(); }, 20000));
  }
  DlgFactoryDefaults* dlg_ = nullptr;
};

TEST_F(SingleFactoryTest, FlagWordAndOffsetAddressTheFlagId) {
  Run([&](ui::Form& f) {
    // The flag id is word * 256 + offset: word 1 with offset 3 gives 259, word 2 with offset 0
    // gives 512.
    for (auto [word, bit, id] : {std::tuple{"1", "3", 259}, std::tuple{"2", "0", 512}}) {
      f.UserTypes("findex", word);
      f.UserTypes("foffset", bit);
      f.UserChecks("fvalue", true);
      ui_.ExpectMessageBox({"This Operation will Set Factory Defaults\n\nindex " + std::to_string(id) + ": 1", ui::IDYES,
                            fdd::kConfirmCaption});
      Click(f, "fset");
    }
  });
  EXPECT_EQ(Writes(), (std::vector<R>{R::Write(8, 259, 1), R::Write(8, 512, 1)}));
  EXPECT_EQ(Factory(259), 1u);
}

TEST_F(SingleFactoryTest, ValidateReadsTheMarkerByKind) {
  modem().WithState([](sim::SimState& s) {
    // The same marker 0 means opposite things for the two kinds: a word is unset at 0xFF, a flag
    // at 0. The flags are word 1 with offsets 4 and 5, so 256 + 4 = 260 and 256 + 5 = 261.
    s.tables.Set(kMarkers, 24, 0);   // a word marked 0: set
    s.tables.Set(kMarkers, 260, 0);  // a flag marked 0: not set
    s.tables.Set(kMarkers, 261, 1);
  });
  Run([&](ui::Form& f) {
    f.UserTypes("index", "24");
    ui_.ExpectMessageBox({fdd::kWasSet, ui::IDOK, fdd::kVerifyCaption, ui::MsgIcon::Warning});
    Click(f, "pvalidate");
    // The marker of index 25 was left as the simulator has it, which must read as not set.
    f.UserTypes("index", "25");
    ui_.ExpectMessageBox({fdd::kWasNotSet, ui::IDOK, fdd::kVerifyCaption, ui::MsgIcon::Error});
    Click(f, "pvalidate");
    f.UserTypes("findex", "1");
    f.UserTypes("foffset", "4");
    ui_.ExpectMessageBox({fdd::kWasNotSet, ui::IDOK, fdd::kVerifyCaption, ui::MsgIcon::Error});
    Click(f, "fvalidate");
    f.UserTypes("foffset", "5");
    ui_.ExpectMessageBox({fdd::kWasSet, ui::IDOK, fdd::kVerifyCaption, ui::MsgIcon::Warning});
    Click(f, "fvalidate");
  });
  EXPECT_EQ(Writes(), std::vector<R>{});
}

TEST_F(SingleFactoryTest, ReadsShowTheCurrentAndTheFactoryValue) {
  modem().WithState([](sim::SimState& s) {
    // The two tables hold different values, so a button that read the wrong one would show it:
    // 65535 is current, 77 is the factory value.
    s.tables.Set(kMain, 24, 65535);
    s.tables.Set(kValues, 24, 77);
    s.tables.Set(kMain, 263, 1);
    s.tables.Set(kValues, 263, 0);
  });
  Run([&](ui::Form& f) {
    f.UserTypes("index", "24");
    Click(f, "preadcur");
    EXPECT_EQ(f.Text("value"), "65535");
    Click(f, "preadfac");
    EXPECT_EQ(f.Text("value"), "77");
    f.UserTypes("findex", "1");
    // Word 1 with offset 7 is flag 256 + 7 = 263.
    f.UserTypes("foffset", "7");
    Click(f, "freadcur");
    EXPECT_TRUE(f.IsChecked("fvalue"));
    Click(f, "freadfac");
    // The box was checked by the previous read, so this also shows that reading a 0 clears it.
    EXPECT_FALSE(f.IsChecked("fvalue"));
  });
}

TEST_F(SingleFactoryTest, AFailedCommandShowsError) {
  // Status 0 to both the write (op 1) and the read (op 2) makes every parameter command of this
  // test fail.
  modem().SetHandler(hostframe::CommandByte(2, 1), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  modem().SetHandler(hostframe::CommandByte(2, 2), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  Run([&](ui::Form& f) {
    f.UserTypes("index", "24");
    f.UserTypes("value", "9");
    ui_.ExpectMessageBox({"This Operation will Set Factory Defaults\n\nindex 24: 9", ui::IDYES});
    ui_.ExpectMessageBox({"Error", ui::IDOK, "Error", ui::MsgIcon::Error});
    Click(f, "pset");
    ui_.ExpectMessageBox({"Error", ui::IDOK, "Error", ui::MsgIcon::Error});
    Click(f, "preadfac");
    EXPECT_EQ(f.Text("value"), "") << "no value beside a failed read, not even the typed one";
    f.UserTypes("findex", "1");
    f.UserTypes("foffset", "7");
    // Checked first so that the failed read has something to clear; an empty box would prove
    // nothing.
    f.UserChecks("fvalue", true);
    ui_.ExpectMessageBox({"Error", ui::IDOK, "Error", ui::MsgIcon::Error});
    Click(f, "freadcur");
    EXPECT_FALSE(f.IsChecked("fvalue"));
  });
}

struct SingleRefusalCase {
  const char* name;
  // This box gets the case's text after all four edits were given valid values.
  const char* box;
  const char* text;
  const char* button;
  const char* refusal;
};
void PrintTo(const SingleRefusalCase& c, std::ostream* os) { *os << c.name; }

class SingleFactoryRefusalTest : public SingleFactoryTest, public ::testing::WithParamInterface<SingleRefusalCase> {};

TEST_P(SingleFactoryRefusalTest, RefusesBeforeAnythingIsSent) {
  const SingleRefusalCase& c = GetParam();
  Run([&](ui::Form& f) {
    // Four valid edits come first, so that the one overwritten below is the sole reason for a
    // refusal.
    f.UserTypes("index", "24");
    f.UserTypes("value", "1");
    f.UserTypes("findex", "1");
    f.UserTypes("foffset", "0");
    f.UserTypes(c.box, c.text);
    modem().ClearLog();
    ui_.ExpectMessageBox({c.refusal, ui::IDOK, "Error", ui::MsgIcon::Error});
    Click(f, c.button);
  });
  // Reads count here as well as writes, since some of the buttons only read.
  EXPECT_EQ(sim::ParamRequests(modem()), std::vector<R>{});
}

// The numbers sit just past the ends: index 65536, offset 16, flag word 0 and 5. An empty value is
// refused here, whereas the large form takes an empty box as left unset.
const SingleRefusalCase kSingleRefusals[] = {
    {"IndexAbove16BitsSet", "index", "65536", "pset", fdd::kIndexRange},
    {"IndexAbove16BitsRead", "index", "65536", "preadfac", fdd::kIndexRange},
    {"IndexNotANumber", "index", "2a", "pvalidate", fdd::kIndexRange},
    {"ValueAbove16Bits", "value", "70000", "pset", fdd::kValueRange},
    {"ValueEmpty", "value", "", "pset", fdd::kValueRange},
    {"FlagOffsetAbove15", "foffset", "16", "fset", fdd::kFlagRange},
    {"FlagWordZero", "findex", "0", "fset", fdd::kFlagRange},
    {"FlagWordFive", "findex", "5", "fvalidate", fdd::kFlagRange},
};
INSTANTIATE_TEST_SUITE_P(Boxes, SingleFactoryRefusalTest, ::testing::ValuesIn(kSingleRefusals));

// Every attack on each edit, with each button that reads it, in one opened
// dialog: the edit's refusal and nothing sent. The ends of the index and
// the value are written exactly.
TEST_F(SingleFactoryTest, EveryTextAnEditCannotHoldSendsNothing) {
  struct Edit {
    const char* box;
    // The buttons that use this edit. The value matters to "pset" alone, since the other buttons
    // of the word part do not need it.
    std::vector<const char*> buttons;
    // Well-formed numbers outside the edit's range, tried along with the texts that are no numbers
    // at all.
    std::vector<const char*> past;
    const char* refusal;
  };
  const Edit edits[] = {
      {"index", {"pset", "pvalidate", "preadcur", "preadfac"}, {"65536"}, fdd::kIndexRange},
      {"value", {"pset"}, {"65536"}, fdd::kValueRange},
      {"findex", {"fset", "fvalidate", "freadcur", "freadfac"}, {"0", "5"}, fdd::kFlagRange},
      {"foffset", {"fset"}, {"16"}, fdd::kFlagRange},
  };
  Run([&](ui::Form& f) {
    for (const Edit& edit : edits) {
      std::vector<std::string> texts = typed_attacks::NotUnsigned();
      texts.insert(texts.end(), edit.past.begin(), edit.past.end());
      for (const std::string& text : texts) {
        for (const char* button : edit.buttons) {
          SCOPED_TRACE(std::string(edit.box) + " typed \"" + text.substr(0, 24) + "\" for " + button);
          // The edits are refilled in each round because the previous one left a bad text behind,
          // which could cause the refusal in place of the edit under test.
          f.UserTypes("index", "24");
          f.UserTypes("value", "1");
          f.UserTypes("findex", "1");
          f.UserTypes("foffset", "0");
          f.UserTypes(edit.box, text);
          modem().ClearLog();
          // Forgets the boxes of earlier rounds, so the comparison below proves that exactly one
          // message appeared and no confirmation came before it.
          ui_.ClearShown();
          ui_.ExpectMessageBox({edit.refusal, ui::IDOK, "Error", ui::MsgIcon::Error});
          Click(f, button);
          EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{edit.refusal});
          EXPECT_EQ(sim::ParamRequests(modem()), std::vector<R>{});
        }
      }
    }
    // The modem holds no index 65535: the write goes out, and its refusal
    // is said.
    for (const auto& [index, value] : {std::pair{"0", "65535"}, std::pair{"65535", "0"}}) {
      SCOPED_TRACE(std::string("index ") + index + " value " + value);
      f.UserTypes("index", index);
      f.UserTypes("value", value);
      modem().ClearLog();
      ui_.ExpectMessageBox({std::string("This Operation will Set Factory Defaults\n\nindex ") + index + ": " + value,
                            ui::IDYES, fdd::kConfirmCaption});
      // Index 65535 passes the dialog's own check, so the question is asked first and the error
      // follows from the modem's refusal.
      if (std::string(index) == "65535") ui_.ExpectMessageBox({"Error", ui::IDOK, "Error", ui::MsgIcon::Error});
      Click(f, "pset");
      const auto sent = sim::ParamRequests(modem());
      // Stops the script before front() would be called on an empty list.
      ASSERT_FALSE(sent.empty());
      // Compares the first request alone, because a refused write may be repeated and the number
      // of tries is not the point here.
      EXPECT_EQ(sent.front(), R::Write(cfg::kTableDefaults, static_cast<uint16_t>(std::stoul(index)), 1));
    }
  });
  // The first pair must have stored the full 16-bit value at index 0, without clipping.
  EXPECT_EQ(modem().WithState([](sim::SimState& s) { return s.tables.Get(cfg::kTableDefaults, 0); }), 65535u);
}

}  // namespace
