// Every kind of number edit of the configuration pages, attacked: each text
// of the field's kind that is no number it holds (tests/support/
// typed_attacks.h) and one past each end of its range is refused with the
// field's message, and the modem's frame log stays empty; each end itself
// is taken, and a new opening of the page reads it back from the modem as
// typed. One row per field kind of each page.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfg_bench.h"
#include "config/advpages.h"
#include "config/generalpage.h"
#include "config/novaradvpage.h"
#include "config/novarphypage.h"
#include "config/phypages.h"
#include "sim/sim_novar.h"
#include "support/typed_attacks.h"
#include "ui/valuex.h"

namespace {

using cfgtest::Bench;

enum class Kind { Unsigned, Hex, Float };

// A page as built, and whether a job of it runs.
struct Built {
  std::unique_ptr<ui::PropertyPage> page;
  std::function<bool()> busy;
};
using MakePage = std::function<Built(Bench&, uint32_t& novarRate)>;

template <class Page>
Built Make(Bench& b, uint32_t& novarRate) {
  cfg::PageContext context = b.Context();
  context.novarRate = &novarRate;
  auto page = std::make_unique<Page>(b.ui, context);
  Page* p = page.get();
  return {std::move(page), [p] { return p->Busy(); }};
}
const MakePage General = Make<cfg::CDlgGeneralConfig>;
const MakePage KavelPhy = Make<cfg::CDlg_PHYCfg_Kavel>;
const MakePage MirotPhy = Make<cfg::CDlg_PHYCfg_Mirot>;
const MakePage MirotAdv = Make<cfg::CDlg_AdvCfg_Mirot>;
const MakePage NovarPhy = Make<cfg::CDlg_PHYCfg_Novar>;
const MakePage NovarAdv = Make<cfg::CDlg_AdvCfg_Novar>;

constexpr auto kKavel = sim::Generation::Kavel;
constexpr auto kMirot = sim::Generation::Mirot;
constexpr auto kNovar = sim::Generation::Novar;

const std::string kByte = ui::RangeMessage(0, 0xFF);
const std::string kWord = ui::RangeMessage(0, 0xFFFF);
const std::string kDword = ui::RangeMessage(0, 0xFFFFFFFF);
const std::string kFloat = ui::DecimalRangeMessage(-FLT_MAX, FLT_MAX);

struct End {
  const char* typed;
  const char* shown;  // after a new opening; null: only taken and sent
};

struct FieldCase {
  const char* name;
  sim::Generation generation;
  MakePage make;
  const char* control;
  const char* button;
  Kind kind;
  std::string message;             // a refusal of its range
  std::vector<const char*> past;   // one past each end
  std::vector<End> ends;
  std::vector<std::pair<const char*, const char*>> before;  // typed first (and sent with the ends)
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

const FieldCase kFields[] = {
    {"GeneralWord", kMirot, General, "nodeId", "set", Kind::Unsigned, kWord, {"65536"},
     {{"0", "0"}, {"65535", "65535"}}, {}},
    {"GeneralScaledKavel", kKavel, General, "uartRate", "set", Kind::Unsigned, ui::RangeMessage(0, 655350),
     {"655351"}, {{"0", "0"}, {"655350", "655350"}}, {}},
    {"GeneralSerialByte", kNovar, General, "sn15", "set", Kind::Hex, kByte, {"100"}, {{"00", "00"}, {"ff", "FF"}}, {}},
    {"GeneralDownloadAddress", kMirot, General, "firmAddr", "set", Kind::Hex, kDword, {"100000000"},
     {{"0", "0"}, {"FFFFFFFF", "FFFFFFFF"}}, {}},
    {"KavelPhyByte", kKavel, KavelPhy, "byte20", "set", Kind::Hex, kByte, {"100"}, {{"0", "00"}, {"FF", "FF"}}, {}},
    {"MirotPhyWord", kMirot, MirotPhy, "cwMu", "set", Kind::Unsigned, kWord, {"65536"},
     {{"0", "0"}, {"65535", "65535"}}, {}},
    {"MirotPhySymbolAddress", kMirot, MirotPhy, "symbolAddr", "set", Kind::Hex, kDword, {"100000000"},
     {{"0", "0"}, {"FFFFFFFF", "FFFFFFFF"}}, {}},
    {"MirotPhyByte", kMirot, MirotPhy, "byte1", "set", Kind::Hex, kByte, {"100"}, {{"00", "00"}, {"FF", "FF"}}, {}},
    {"MirotRegisterAddress", kMirot, MirotPhy, "regAddr", "regRead", Kind::Hex, ui::RangeMessage(0, 0x7FFFFFFF),
     {"80000000"}, {{"0", nullptr}, {"7FFFFFFF", nullptr}}, {}},
    {"MirotRegisterData", kMirot, MirotPhy, "regData", "regWrite", Kind::Hex, kByte, {"100"},
     {{"0", nullptr}, {"FF", nullptr}}, {{"regAddr", "1A0"}}},
    {"MirotAdvWord", kMirot, MirotAdv, "plrLinkDb", "set", Kind::Unsigned, kWord, {"65536"},
     {{"0", "0"}, {"65535", "65535"}}, {}},
    {"MirotAdvScaled", kMirot, MirotAdv, "uartSlow", "set", Kind::Unsigned, ui::RangeMessage(0, 6553500), {"6553501"},
     {{"0", "0"}, {"6553500", "6553500"}}, {}},
    {"NovarPhyInteger", kNovar, NovarPhy, "pilotSpacing", "set", Kind::Unsigned, kDword, {"4294967296"},
     {{"0", "0"}, {"4294967295", "4294967295"}}, {}},
    {"NovarPhyToneMap", kNovar, NovarPhy, "toneMap", "set", Kind::Hex, kDword, {"100000000"},
     {{"0", "0000"}, {"FFFFFFFF", "FFFFFFFF"}}, {}},
    // Degrees up to what int 27 holds at the typed noise period: more than
    // 32 bits of degrees when the period is short.
    {"NovarPhyZcDegrees", kNovar, NovarPhy, "zcDelay", "set", Kind::Unsigned, ui::RangeMessage(0, 1546188226559),
     {"1546188226560"}, {{"4294967296", "4294967040"}, {"1546188226559", "1546188226200"}}, {{"noisePeriod", "1"}}},
    {"NovarPhyFloat", kNovar, NovarPhy, "packetGain", "set", Kind::Float, kFloat, {"3.5e38", "-3.5e38"},
     {{"-3.4e38", nullptr}, {"3.4e38", nullptr}}, {}},
    {"NovarPhyPpm", kNovar, NovarPhy, "clockDrift", "set", Kind::Float, kFloat, {"3.5e38"}, {{"-20", "-20.000"}}, {}},
    {"NovarAdvFloat", kNovar, NovarAdv, "snr", "set", Kind::Float, kFloat, {"-3.5e38"}, {{"3.4e38", nullptr}}, {}},
    {"NovarAdvByte", kNovar, NovarAdv, "points", "set", Kind::Unsigned, kByte, {"256"},
     {{"0", "0"}, {"255", "255"}}, {}},
};

std::vector<std::string> Attacks(Kind kind) {
  switch (kind) {
    case Kind::Unsigned:
      return typed_attacks::NotUnsigned();
    case Kind::Hex:
      return typed_attacks::NotHex();
    case Kind::Float:
      return typed_attacks::NotFloat();
  }
  return {};
}

bool SentAFrame(const sim::SimModem& modem) {
  for (const sim::LoggedFrame& f : modem.Log()) {
    if (f.direction == sim::Direction::HostToModem) return true;
  }
  return false;
}

class TypedAttack : public ::testing::TestWithParam<FieldCase> {
 protected:
  TypedAttack() : bench_({GetParam().generation}) {
    if (GetParam().generation == kNovar) sim::LoadNovarPhyValues(bench_.modem);
  }

  bool Open(const FieldCase& c) {
    built_ = c.make(bench_, novar_rate_);
    page_ = built_.page.get();
    page_->Initialize();
    return Idle(c.button) && page_->Text("status") == "Success";
  }
  bool Idle(const char* button) {
    return bench_.DrainUntil([&] { return !built_.busy() && page_->Ctl(button).Enabled(); });
  }
  // Types `text` and clicks; true when the click went and its job ended.
  bool Try(const FieldCase& c, const std::string& text) {
    bench_.ClearLog();
    return page_->UserTypes(c.control, text) && page_->UserClicks(c.button) && Idle(c.button);
  }

  Bench bench_;
  uint32_t novar_rate_ = 0;
  Built built_;
  ui::PropertyPage* page_ = nullptr;
};

TEST_P(TypedAttack, RefusesWhatTheFieldCannotHoldAndSendsTheEndsExactly) {
  const FieldCase& c = GetParam();
  ASSERT_TRUE(bench_.Ok()) << bench_.Error();
  ASSERT_TRUE(Open(c));
  for (const auto& [control, text] : c.before) ASSERT_TRUE(page_->UserTypes(control, text));

  std::vector<std::pair<std::string, std::string>> refused;  // text, message
  for (const std::string& text : Attacks(c.kind)) {
    refused.emplace_back(text, c.kind == Kind::Hex ? ui::kHexMessage : c.message);
  }
  for (const char* text : c.past) refused.emplace_back(text, c.message);
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE("typed \"" + text.substr(0, 24) + "\"");
    // An edit that takes fewer characters cuts a longer text: what it then
    // holds is what the user sees, and is checked as typed.
    const std::size_t limit = page_->Ctl(c.control).TextLimit();
    if (limit != 0 && text.size() > limit) continue;
    bench_.ui.ExpectMessageBox({message, ui::IDOK, "Error"});
    ASSERT_TRUE(Try(c, text));
    EXPECT_EQ(bench_.ui.MessageTexts().size(), 1u);
    EXPECT_FALSE(SentAFrame(bench_.modem)) << "a frame went out";
    EXPECT_EQ(bench_.restartNeeded, 0u);
    bench_.ui.ClearShown();
  }

  for (const End& end : c.ends) {
    SCOPED_TRACE(std::string("end ") + end.typed);
    ASSERT_TRUE(Try(c, end.typed));
    EXPECT_TRUE(bench_.ui.MessageTexts().empty());
    EXPECT_TRUE(SentAFrame(bench_.modem));
    if (std::string(c.button) == "set") {
      EXPECT_EQ(page_->Text("status"), "Success");
    }
    if (end.shown == nullptr) continue;
    ASSERT_TRUE(Open(c));
    EXPECT_EQ(page_->Text(c.control), end.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, TypedAttack, ::testing::ValuesIn(kFields),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
