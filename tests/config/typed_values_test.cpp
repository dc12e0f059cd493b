// Every number typed on the configuration pages goes through the shared
// check: a text that is no number, an empty box and a number one past either
// end of its field are refused with the field's message, and nothing reaches
// the modem, as its frame log shows; the ends themselves are taken and sent.
// Grouped by page.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/advpages.h"
#include "config/generalpage.h"
#include "config/phypages.h"
#include "ui/valuex.h"

namespace {

using cfgtest::Bench;

// The limits are in decimal even where the field is typed in hexadecimal: "100" typed into sn3 is
// 256, one past the 255 this message names.
constexpr const char* kByteRange = "Please Enter Number between 0 and 255";
constexpr const char* kWordRange = "Please Enter Number between 0 and 65535";
constexpr const char* kDwordRange = "Please Enter Number between 0 and 4294967295";
// Hexadecimal fields answer with this text when the input is empty or holds a character that is no
// hexadecimal digit. Decimal fields have no such separate answer: "12x" or an empty box in syncExp
// brings the range message.
constexpr const char* kHex = ui::kHexMessage;
// A null pointer, not an empty string, because the test tells the two kinds of row apart by
// comparing box with it.
constexpr const char* kTaken = nullptr;

using MakePage = std::function<std::unique_ptr<cfg::ParamPage>(Bench&)>;

// Rows of the table fill these members by position, so a new or moved member has to be matched in
// every row.
struct TypedCase {
  const char* name;
  sim::Generation generation;
  MakePage make;
  const char* control;
  const char* typed;
  const char* button;
  const char* box;  // the refusal's message; null (kTaken): the value is sent
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypedCase. A failing case is then printed by its name instead of as raw bytes.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

// One template serves every page whose constructor takes the bench's ui and context; each instance
// converts to MakePage.
template <class Page>
std::unique_ptr<cfg::ParamPage> Make(Bench& b) {
  return std::make_unique<Page>(b.ui, b.Context());
}
// These objects are initialised at run time and copied into kTypedCases, so they have to be
// defined above it. A copy made earlier would be an empty function, which throws when called.
const MakePage General = Make<cfg::CDlgGeneralConfig>;
const MakePage KavelPhy = Make<cfg::CDlg_PHYCfg_Kavel>;
const MakePage MirotPhy = Make<cfg::CDlg_PHYCfg_Mirot>;
const MakePage MirotAdv = Make<cfg::CDlg_AdvCfg_Mirot>;

constexpr auto kKavel = sim::Generation::Kavel;
constexpr auto kMirot = sim::Generation::Mirot;
constexpr auto kNovar = sim::Generation::Novar;

// Most refused numbers lie just past the end: uartSlow takes 6553500, which is 65535 times 100,
// and refuses 6553501; uartRate ends at 65535 times 10. The nine-digit FFFFFFFFF does not fit in
// 32 bits, and cut down to its low byte it would pass as FF. "1G" and "G1" put the wrong character
// in either place, since a parser that stops at the first bad character would take "1G" as 1.
const TypedCase kTypedCases[] = {
    // Kavel "PHY Configuration": the 20 raw bytes, two hexadecimal digits each.
    {"KavelPhyByteLetters", kKavel, KavelPhy, "byte20", "ZZ", "set", kHex},
    {"KavelPhyByteEmpty", kKavel, KavelPhy, "byte1", "", "set", kHex},
    {"KavelPhyByteDigitThenLetter", kKavel, KavelPhy, "byte7", "1G", "set", kHex},
    {"KavelPhyByteLetterThenDigit", kKavel, KavelPhy, "byte7", "G1", "set", kHex},
    {"KavelPhyByteBottom", kKavel, KavelPhy, "byte1", "00", "set", kTaken},
    {"KavelPhyByteTop", kKavel, KavelPhy, "byte20", "FF", "set", kTaken},
    {"KavelPhyByteOneDigit", kKavel, KavelPhy, "byte20", "7", "set", kTaken},
    // Mirot "PHY Configuration": the same bytes, the words, the symbol
    // address and the register panel.
    {"MirotPhyByteLetters", kMirot, MirotPhy, "byte20", "ZZ", "set", kHex},
    {"MirotPhyByteTop", kMirot, MirotPhy, "byte20", "ff", "set", kTaken},
    {"MirotPhyWordPastTop", kMirot, MirotPhy, "syncExp", "65536", "set", kWordRange},
    {"MirotPhyWordEmpty", kMirot, MirotPhy, "syncExp", "", "set", kWordRange},
    {"MirotPhyWordTrailingText", kMirot, MirotPhy, "syncExp", "12x", "set", kWordRange},
    {"MirotPhyWordNegative", kMirot, MirotPhy, "syncExp", "-1", "set", kWordRange},
    {"MirotPhyWordTop", kMirot, MirotPhy, "syncExp", "65535", "set", kTaken},
    {"MirotPhyWordBottom", kMirot, MirotPhy, "syncExp", "0", "set", kTaken},
    {"MirotPhySymbolAddrNotHex", kMirot, MirotPhy, "symbolAddr", "4G00", "set", kHex},
    {"MirotPhySymbolAddrPastTop", kMirot, MirotPhy, "symbolAddr", "100000000", "set", kDwordRange},
    {"MirotPhySymbolAddrTop", kMirot, MirotPhy, "symbolAddr", "FFFFFFFF", "set", kTaken},
    {"RegisterAddressNotHex", kMirot, MirotPhy, "regAddr", "zz", "regWrite", kHex},
    {"RegisterAddressEmpty", kMirot, MirotPhy, "regAddr", "", "regRead", kHex},
    {"RegisterAddressPastTop", kMirot, MirotPhy, "regAddr", "80000000", "regWrite",
     "Please Enter Number between 0 and 2147483647"},
    {"RegisterAddressTop", kMirot, MirotPhy, "regAddr", "7FFFFFFF", "regRead", kTaken},
    {"RegisterDataPastTop", kMirot, MirotPhy, "regData", "100", "regWrite", kByteRange},
    {"RegisterDataFarPastTop", kMirot, MirotPhy, "regData", "FFFFFFFFF", "regWrite", kByteRange},
    {"RegisterDataNotHex", kMirot, MirotPhy, "regData", "zz", "regWrite", kHex},
    {"RegisterDataEmpty", kMirot, MirotPhy, "regData", "", "regWrite", kHex},
    {"RegisterDataTop", kMirot, MirotPhy, "regData", "FF", "regWrite", kTaken},
    {"RegisterDataBottom", kMirot, MirotPhy, "regData", "0", "regWrite", kTaken},
    // Mirot "Advanced": words and the scaled UART rate.
    {"MirotAdvWordPastTop", kMirot, MirotAdv, "plrCounter", "65536", "set", kWordRange},
    {"MirotAdvWordEmpty", kMirot, MirotAdv, "plrCounter", "", "set", kWordRange},
    {"MirotAdvWordTop", kMirot, MirotAdv, "plrCounter", "65535", "set", kTaken},
    {"MirotAdvScaledPastTop", kMirot, MirotAdv, "uartSlow", "6553501", "set",
     "Please Enter Number between 0 and 6553500"},
    {"MirotAdvScaledTop", kMirot, MirotAdv, "uartSlow", "6553500", "set", kTaken},
    // "General": the serial number, the words and the download address.
    {"GeneralSerialBytePastTop", kMirot, General, "sn3", "100", "set", kByteRange},
    {"GeneralSerialByteFarPastTop", kNovar, General, "sn15", "1FF", "set", kByteRange},
    {"GeneralSerialByteNotHex", kKavel, General, "sn0", "x9", "set", kHex},
    {"GeneralSerialByteEmpty", kKavel, General, "sn0", "", "set", kHex},
    {"GeneralSerialByteTop", kKavel, General, "sn0", "FF", "set", kTaken},
    {"GeneralWordPastTop", kMirot, General, "nodeId", "65536", "set", kWordRange},
    {"GeneralWordEmpty", kMirot, General, "nodeId", "", "set", kWordRange},
    {"GeneralWordLetters", kMirot, General, "nodeId", "zz", "set", kWordRange},
    {"GeneralWordTop", kMirot, General, "nodeId", "65535", "set", kTaken},
    {"GeneralWordBottom", kMirot, General, "nodeId", "0", "set", kTaken},
    {"GeneralUartRatePastTop", kKavel, General, "uartRate", "655351", "set",
     "Please Enter Number between 0 and 655350"},
    {"GeneralUartRateTop", kKavel, General, "uartRate", "655350", "set", kTaken},
    {"GeneralFirmAddrNotHex", kMirot, General, "firmAddr", "ZZ", "set", kHex},
    {"GeneralFirmAddrEmpty", kMirot, General, "firmAddr", "", "set", kHex},
    {"GeneralFirmAddrPastTop", kMirot, General, "firmAddr", "100000000", "set", kDwordRange},
    {"GeneralFirmAddrTop", kMirot, General, "firmAddr", "FFFFFFFF", "set", kTaken},
};

// Only frames from the host count, so anything the modem sends by itself does not make a refusal
// look like a write. The answer covers what was logged since the last ClearLog.
bool SentAFrame(const sim::SimModem& modem) {
  for (const sim::LoggedFrame& f : modem.Log()) {
    if (f.direction == sim::Direction::HostToModem) return true;
  }
  return false;
}

class TypedValues : public ::testing::TestWithParam<TypedCase> {};

// The page is built and read first, then one control is typed into and one button clicked; the
// row's box decides which half of the checks applies. The page is declared after the bench and so
// is destroyed before it.
TEST_P(TypedValues, AreRefusedWithTheirMessageOrTaken) {
  const TypedCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  auto page = c.make(bench);
  page->Initialize();
  ASSERT_TRUE(bench.Idle(*page));
  ASSERT_EQ(page->Text("status"), "Success");
  // The register panel gets a valid address and, below, valid data, except in the control under
  // test. The one message expected can then come only from the row's own text. Pages without these
  // controls skip both steps.
  if (page->Has("regAddr") && std::string(c.control) != "regAddr") {
    ASSERT_TRUE(page->UserTypes("regAddr", "1A0"));
  }
  if (page->Has("regData") && std::string(c.control) != "regData") {
    ASSERT_TRUE(page->UserTypes("regData", "5"));
  }
  ASSERT_TRUE(page->UserTypes(c.control, c.typed));
  // Announced before the click, because the box is raised while the click is being handled.
  if (c.box != kTaken) bench.ui.ExpectMessageBox({c.box, ui::IDOK, "Error"});
  // The page's first read has already sent frames; left in the log, they would make SentAFrame
  // true for every row.
  bench.ClearLog();
  ASSERT_TRUE(page->UserClicks(c.button));
  // The log and the status line are looked at only once the page is no longer busy and the clicked
  // button is enabled again.
  ASSERT_TRUE(bench.DrainUntil([&] { return !page->Busy() && page->Ctl(c.button).Enabled(); }));
  // Counting catches a second message after the expected one, as well as a message over a value
  // that should be taken.
  EXPECT_EQ(bench.ui.MessageTexts().size(), c.box != kTaken ? 1u : 0u);
  if (c.box != kTaken) {
    EXPECT_FALSE(SentAFrame(bench.modem)) << "a frame went out";
    EXPECT_EQ(bench.restartNeeded, 0u);
  } else {
    EXPECT_TRUE(SentAFrame(bench.modem));
    // Rows that click regRead or regWrite end with the frame check; the page's status line is
    // compared only after "set".
    if (std::string(c.button) == "set") {
      EXPECT_EQ(page->Text("status"), "Success");
    }
  }
}

// The row's name becomes the last part of the test's name, so it has to be unique in the table and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Pages, TypedValues, ::testing::ValuesIn(kTypedCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
