// Bytes typed on the configuration pages (the serial number of the general
// page, the register panel's "Data") never wrap: a number above FF is
// refused with its range and nothing reaches the modem, as its frame log
// shows; a text that is no number keeps its own answer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/generalpage.h"
#include "config/phypages.h"

namespace {

using cfgtest::Bench;

constexpr const char* kByteRange = "Please Enter Number between 0 and 255";

struct TypedCase {
  const char* name;
  sim::Generation generation;
  std::function<std::unique_ptr<cfg::ParamPage>(Bench&)> make;
  const char* control;
  const char* typed;
  const char* button;
  const char* box;     // the refusal's message; null: none
  const char* status;  // the status control and its text after the click; null: not looked at
  const char* statusText;
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<cfg::ParamPage> General(Bench& b) { return std::make_unique<cfg::CDlgGeneralConfig>(b.ui, b.Context()); }
std::unique_ptr<cfg::ParamPage> MirotPhy(Bench& b) { return std::make_unique<cfg::CDlg_PHYCfg_Mirot>(b.ui, b.Context()); }

const TypedCase kTypedCases[] = {
    {"SerialByteAboveFF", sim::Generation::Mirot, General, "sn3", "1FF", "set", kByteRange, nullptr, nullptr},
    {"SerialByte100", sim::Generation::Novar, General, "sn15", "100", "set", kByteRange, nullptr, nullptr},
    {"SerialByteNoNumber", sim::Generation::Kavel, General, "sn0", "x9", "set", nullptr, "status", "Failure"},
    {"RegisterDataAboveFF", sim::Generation::Mirot, MirotPhy, "regData", "1FF", "regWrite", kByteRange,
     "regResult", ""},
    {"RegisterDataFarAboveFF", sim::Generation::Mirot, MirotPhy, "regData", "FFFFFFFFF", "regWrite", kByteRange,
     "regResult", ""},
    {"RegisterDataNoNumber", sim::Generation::Mirot, MirotPhy, "regData", "zz", "regWrite", nullptr, "regResult",
     ""},
};

class TypedBytes : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedBytes, AreRefusedWithTheirRangeAndNothingIsSent) {
  const TypedCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  auto page = c.make(bench);
  page->Initialize();
  ASSERT_TRUE(bench.Idle(*page));
  ASSERT_EQ(page->Text("status"), "Success");
  if (page->Has("regAddr")) {
    ASSERT_TRUE(page->UserTypes("regAddr", "1A0"));
  }
  ASSERT_TRUE(page->UserTypes(c.control, c.typed));
  if (c.box != nullptr) bench.ui.ExpectMessageBox({c.box, ui::IDOK, "Error"});
  bench.ClearLog();
  page->UserClicks(c.button);
  ASSERT_TRUE(bench.Idle(*page));
  if (c.status != nullptr) {
    EXPECT_EQ(page->Text(c.status), c.statusText);
  }
  EXPECT_EQ(bench.ui.MessageTexts().size(), c.box != nullptr ? 1u : 0u);
  for (const sim::LoggedFrame& f : bench.modem.Log()) {
    EXPECT_NE(f.direction, sim::Direction::HostToModem) << "a frame went out";
  }
  EXPECT_EQ(bench.restartNeeded, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedBytes, ::testing::ValuesIn(kTypedCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
