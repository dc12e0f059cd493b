// Every number edit of the embedded-application pages, attacked: a text
// that is no number of the edit's base, an empty or blank edit and a number
// one past the field's top are refused with "Please Enter Number between 0
// and N" (or "Please Enter a Hexadecimal Number") and put nothing on the
// wire; the field's ends are taken and reach the modem as typed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "support/typed_attacks.h"
#include "support_emb_rig.h"
#include "tools/dlgsubband.h"
#include "tools/dlgsubbanddb.h"
#include "tools/dlgtrafficgen.h"
#include "ui/valuex.h"

namespace {

using embtest::EmbRig;
using embtest::kSubBandCommand;

enum class Page { Controller, DataBase, Collector, Traffic };

struct EmbField {
  const char* name;
  Page page;
  const char* edit;
  const char* button;
  uint64_t max;  // the bottom is 0 throughout
  bool hex;
  // What reached the modem for the field after the click; null: the click
  // asks for a file first, so only the refusals are swept.
  std::function<uint64_t(EmbRig&)> sent;
};
void PrintTo(const EmbField& c, std::ostream* os) { *os << c.name; }

std::function<uint64_t(EmbRig&)> Word(uint16_t index, uint16_t mask = 0xFFFF, int shift = 0) {
  return [=](EmbRig& rig) -> uint64_t { return (rig.AppWord(index) >> shift) & mask; };
}
// The argument of the last sub-band command `sub`.
std::function<uint64_t(EmbRig&)> Argument(uint8_t sub) {
  return [=](EmbRig& rig) -> uint64_t {
    const auto sent = rig.Sent(kSubBandCommand);
    return sent.empty() || sent.back().size() < 2 || sent.back()[0] != sub ? ~0ull : sent.back()[1];
  };
}

const EmbField kFields[] = {
    {"ControllerSearch", Page::Controller, "search", "set", 0xFFFF, false, Word(2)},
    {"ControllerTraining", Page::Controller, "training", "set", 0xFFFF, false, Word(3)},
    {"ControllerDirSwitch", Page::Controller, "dirswitch", "set", 0xFFFF, false, Word(4)},
    {"ControllerRetries", Page::Controller, "retries", "set", 0xFFFF, false, Word(6)},
    {"ControllerTxDelay", Page::Controller, "txdelay", "set", 0xFFFF, false, Word(8)},
    {"ControllerConfig", Page::Controller, "sbconfig", "set", 0xFFFF, true, Word(9)},
    {"ControllerStatLoops", Page::Controller, "statloops", "set", 0xFFFF, false, Word(22)},
    {"ControllerSubBand", Page::Controller, "subband", "change", 0xFF, false, Argument(3)},
    {"DataBaseStartSector", Page::DataBase, "startsector", "set", 0xFFFF, false, Word(10)},
    {"DataBaseSectors", Page::DataBase, "dbsize", "set", 0xFFFF, false, Word(11)},
    {"DataBaseAddress", Page::DataBase, "address", "readdb", 0xFFFFFFFF, true, nullptr},
    {"DataBaseSize", Page::DataBase, "size", "readdb", 0x100000000, true, nullptr},  // from address 0
    {"CollectorNoise", Page::Collector, "noise", "set", 0xFFFF, false, Word(19)},
    {"CollectorChannel", Page::Collector, "channel", "set", 0xFFFF, false, Word(20)},
    {"CollectorLoad", Page::Collector, "load", "set", 0xFFFF, false, Word(21)},
    {"CollectorSaveType", Page::Collector, "type", "save", 0xFF, false, Argument(10)},
    {"TrafficUpperLength", Page::Traffic, "lenupper", "set", 0x7FFF, false, Word(12, 0x7FFF)},
    {"TrafficLowerLength", Page::Traffic, "lenlower", "set", 0xFFFF, false, Word(13)},
    {"TrafficToneMask", Page::Traffic, "tonemask", "set", 0xFFFF, true, Word(14)},
    {"TrafficNode", Page::Traffic, "dstnode", "set", 0x0FFF, false, Word(15, 0x0FFF)},
    {"TrafficPort", Page::Traffic, "dstport", "set", 0xF, false, Word(15, 0xF, 12)},
    {"TrafficDelay", Page::Traffic, "delay", "set", 0xFFFF, false, Word(16)},
};

std::string Typed(uint64_t value, bool hex) {
  char text[24];
  std::snprintf(text, sizeof text, hex ? "%llX" : "%llu", static_cast<unsigned long long>(value));
  return text;
}

class EmbeddedFieldSweep : public ::testing::TestWithParam<EmbField> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ok()) << rig_.Error();
    switch (GetParam().page) {
      case Page::Controller: page_ = std::make_unique<emb::CDlg_SubBand>(rig_.ui, rig_.Context()); break;
      case Page::DataBase: page_ = std::make_unique<emb::CDlg_SubBandDB>(rig_.ui, rig_.Context()); break;
      case Page::Collector: page_ = std::make_unique<emb::CDlg_StatsCollect>(rig_.ui, rig_.Context()); break;
      case Page::Traffic: page_ = std::make_unique<emb::CDlg_TrafficGen>(rig_.ui, rig_.Context(), true); break;
    }
    page_->Initialize();
    ASSERT_TRUE(Idle());
    if (GetParam().page == Page::DataBase) {
      ASSERT_TRUE(page_->UserTypes("address", "0"));
      ASSERT_TRUE(page_->UserTypes("size", "10"));
    }
    rig_.modem().ClearLog();
  }
  bool Idle() { return rig_.RunUntil([&] { return !page_->Busy(); }); }

  EmbRig rig_;
  std::unique_ptr<emb::EmbPage> page_;
};

TEST_P(EmbeddedFieldSweep, RefusesWhatItsFieldCannotHoldAndSendsNothing) {
  const EmbField& c = GetParam();
  std::vector<std::string> attacks = c.hex ? typed_attacks::NotHexEvenCut() : typed_attacks::NotUnsignedEvenCut();
  attacks.push_back(Typed(c.max + 1, c.hex));
  const std::string range = ui::RangeMessage(0, static_cast<int64_t>(c.max));
  for (const std::string& text : attacks) {
    const std::string shown = text.substr(0, 24);
    ASSERT_TRUE(page_->UserTypes(c.edit, text)) << shown;
    const bool past = text == attacks.back();
    rig_.ui.ExpectMessageBox({c.hex && !past ? ui::kHexMessage : range, ui::IDOK, "Error"});
    ASSERT_TRUE(page_->UserClicks(c.button)) << shown;
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(rig_.modem().Log().empty()) << c.edit << " = \"" << shown << "\" was sent";
    EXPECT_EQ(rig_.paramsWritten, 0u) << shown;
    rig_.modem().ClearLog();
  }
}

TEST_P(EmbeddedFieldSweep, TakesBothEndsOfItsField) {
  const EmbField& c = GetParam();
  if (!c.sent) return;  // the click asks for a file first: covered by the refusals only
  for (const uint64_t value : {c.max, uint64_t{0}}) {
    ASSERT_TRUE(page_->UserTypes(c.edit, Typed(value, c.hex)));
    ASSERT_TRUE(page_->UserClicks(c.button));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(c.sent(rig_), value) << c.edit << " = " << Typed(value, c.hex);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, EmbeddedFieldSweep, ::testing::ValuesIn(kFields),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
