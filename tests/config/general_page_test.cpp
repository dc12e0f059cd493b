// The general page against the simulated modem: the length probe, the exact
// request sequences of a read and of a send, a refusal at each step, and the
// conversions between the controls and the words.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/generalpage.h"

namespace {

using cfgtest::Bench;
using sim::ParamRequest;

// The read chain; `tries`: how often the probe's last, unanswered read goes
// out (the link tries a refused read 5 times).
std::vector<ParamRequest> Reads(uint16_t n, bool novar, int tries = 1) {
  std::vector<ParamRequest> out;
  for (uint16_t probe = 105; probe <= n + 1 && probe <= 188; ++probe) {
    out.push_back(ParamRequest::Read(6, probe, 1));
  }
  if (n < 188) out.insert(out.end(), static_cast<std::size_t>(tries - 1), out.back());
  out.push_back(ParamRequest::Read(6, 0, 104));
  if (n > 104) out.push_back(ParamRequest::Read(6, 104, static_cast<uint16_t>(n - 104)));
  for (uint16_t block : {256, 512, 768, 1024}) out.push_back(ParamRequest::Read(6, block, 16));
  out.push_back(ParamRequest::Read(5, 0, 1));
  if (novar) out.push_back(ParamRequest::Read(13, 20, 1));
  return out;
}

std::vector<ParamRequest> Writes(uint16_t n) {
  std::vector<ParamRequest> out{ParamRequest::Write(6, 0, 56), ParamRequest::Write(6, 57, 38)};
  if (n > 111) out.push_back(ParamRequest::Write(6, 111, static_cast<uint16_t>(n - 111)));
  for (uint16_t block : {256, 512, 768, 1024}) out.push_back(ParamRequest::Write(6, block, 16));
  out.push_back(ParamRequest::Write(5, 0xBAAB, 1));
  out.push_back(ParamRequest::Commit(6));
  return out;
}

// Retries repeat a refused request; a step is one request however often tried.
std::vector<ParamRequest> Steps(std::vector<ParamRequest> log) {
  std::vector<ParamRequest> out;
  for (const ParamRequest& r : log) {
    if (out.empty() || !(out.back() == r)) out.push_back(r);
  }
  return out;
}

struct Opened {
  explicit Opened(sim::SimOptions options) : bench(options), page(bench.ui, bench.Context()) {}
  // The page opens and reads; true when the read ended.
  bool Open() {
    page.Initialize();
    return bench.Idle(page);
  }
  bool Send() {
    if (!page.UserClicks("set")) return false;
    return bench.Idle(page);
  }
  Bench bench;
  cfg::CDlgGeneralConfig page;
};

// ---- The length probe reads index N + 1 while N < 188.

struct ProbeCase {
  const char* name;
  sim::Generation generation;
  uint16_t tableWords;  // words the modem's table 6 holds
  uint16_t n;           // the main word table length the page takes
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class LengthProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LengthProbe, ReadsAndWritesTheWordsBelowN) {
  const ProbeCase& c = GetParam();
  Opened o({c.generation, 0, 6, c.tableWords});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  ASSERT_TRUE(o.Open());
  EXPECT_EQ(o.page.Text("status"), "Success");
  EXPECT_EQ(o.page.Image().mainLength, c.n);
  EXPECT_EQ(Steps(o.bench.Requests()), Reads(c.n, c.generation == sim::Generation::Novar));

  ASSERT_TRUE(o.bench.ClearLogOnceReadsAnswered());
  ASSERT_TRUE(o.Send());
  EXPECT_EQ(o.page.Text("status"), "Success");
  EXPECT_EQ(o.bench.Requests(), Writes(c.n));
  EXPECT_EQ(o.bench.pauses, (std::vector<uint32_t>{250, 1500, 250}));
  EXPECT_EQ(o.bench.restartNeeded, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LengthProbe,
    ::testing::Values(ProbeCase{"Words104NoSecondBlock", sim::Generation::Kavel, 104, 104},
                      ProbeCase{"Words141", sim::Generation::Mirot, 141, 140},
                      ProbeCase{"Words150LastIndexLeftOut", sim::Generation::Kavel, 150, 149},
                      ProbeCase{"Words188", sim::Generation::Novar, 188, 187}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- A refusal at each step stops the chain there, with "Failure".

TEST(GeneralPageRead, RefusalAtEachStepStopsTheReadAndKeepsSetUnavailable) {
  const uint16_t n = 125;  // a Kavel table of 126 words
  const std::vector<ParamRequest> all = Reads(n, false);
  const std::vector<ParamRequest> raw = Reads(n, false, 5);
  const std::size_t probes = n + 1 - 105 + 1;
  for (std::size_t step = probes; step < all.size(); ++step) {
    SCOPED_TRACE(sim::ToString(all[step]));
    Opened o({sim::Generation::Kavel, 0, 6, 126});
    ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
    const std::size_t nth = static_cast<std::size_t>(std::find(raw.begin(), raw.end(), all[step]) - raw.begin()) + 1;
    sim::RefuseParamRequestsFrom(o.bench.modem, static_cast<uint32_t>(nth));
    ASSERT_TRUE(o.Open());
    EXPECT_EQ(o.page.Text("status"), "Failure");
    EXPECT_EQ(Steps(o.bench.Requests()), std::vector<ParamRequest>(all.begin(), all.begin() + step + 1));
    EXPECT_FALSE(o.page.ReadComplete());
    EXPECT_FALSE(o.page.Ctl("set").Enabled());
    EXPECT_FALSE(o.page.UserClicks("set"));
    EXPECT_TRUE(o.page.Ctl("get").Enabled());
    EXPECT_FALSE(o.page.Ctl("sn0").Enabled());
    EXPECT_EQ(o.bench.restartNeeded, 0u);
  }
}

// ---- A read that fails shows what it read, and empty what it did not.

struct FailedReadCase {
  const char* name;
  sim::FaultMode mode;
  ParamRequest failing;  // the request the modem spoils
  bool mainWords;        // words 0..103 came before it
  bool firstFlags;       // the flag block 256..271 came before it
};
void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

class GeneralPageFailedRead : public ::testing::TestWithParam<FailedReadCase> {};

// A whole read first (values the modem holds), then a Get that fails: no
// field shows a value this Get did not read, neither 0 nor the first read's.
TEST_P(GeneralPageFailedRead, ShowsNoValueItDidNotRead) {
  const FailedReadCase& c = GetParam();
  Opened o({sim::Generation::Kavel, 0, 6, 104});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  o.bench.modem.WithState([](sim::SimState& s) {
    s.tables.Set(6, cfg::word::kUartRxBuffer, 321);
    s.tables.Set(6, cfg::word::kNetworkId, 77);
    s.tables.Set(6, 263, 1);  // "Mine", in the block 256..271
    return 0;
  });
  ASSERT_TRUE(o.Open());
  ASSERT_EQ(o.page.Text("status"), "Success");
  ASSERT_EQ(o.page.Text("uartRxBuffer"), "321");
  ASSERT_TRUE(o.page.IsChecked("rxMine"));
  const std::string serial = o.page.Text("sn0");
  ASSERT_NE(serial, "");

  const std::vector<ParamRequest> raw = Reads(104, false, 5);
  const auto nth = static_cast<uint32_t>(std::find(raw.begin(), raw.end(), c.failing) - raw.begin()) + 1;
  o.bench.modem.SetFault({c.mode, nth, hostframe::CommandByte(2, 2), 0, 1});
  ASSERT_TRUE(o.page.UserClicks("get"));
  ASSERT_TRUE(o.bench.Idle(o.page));
  EXPECT_EQ(o.page.Text("status"), "Failure");
  EXPECT_EQ(o.page.Text("uartRxBuffer"), c.mainWords ? "321" : "");
  EXPECT_EQ(o.page.Text("networkId"), c.mainWords ? "77" : "");
  EXPECT_EQ(o.page.Get<ui::ListBox>("txMode").CurSel() >= 0, c.mainWords);
  EXPECT_EQ(o.page.IsChecked("rxMine"), c.firstFlags);
  // What the Get did not read takes no input; what it read does.
  EXPECT_EQ(o.page.UserTypes("networkId", "5"), c.mainWords);
  EXPECT_EQ(o.page.UserChecks("rxMine", !c.firstFlags), c.firstFlags);
  EXPECT_EQ(o.page.Text("sn0"), "") << "the serial number is read last";
  EXPECT_EQ(o.page.Text("sn15"), "");
  EXPECT_FALSE(o.page.Ctl("set").Enabled());
  o.bench.modem.PlugBack();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GeneralPageFailedRead,
    ::testing::Values(
        FailedReadCase{"ShortMainWords", sim::FaultMode::ShortReply, ParamRequest::Read(6, 0, 104), false, false},
        FailedReadCase{"ShortFlagBlock", sim::FaultMode::ShortReply, ParamRequest::Read(6, 256, 16), true, false},
        FailedReadCase{"PulledAtMainWords", sim::FaultMode::RemovedDevice, ParamRequest::Read(6, 0, 104), false, false},
        FailedReadCase{"PulledAtSerial", sim::FaultMode::RemovedDevice, ParamRequest::Read(5, 0, 1), true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The adapter pulled during a Get of a modem whose table has every word:
// "Integ. WD TO [S]" (word 125) shows nothing, neither 0 (a probe cut short
// taking the word for absent) nor the first read's 180.
struct PulledCase {
  const char* name;
  ParamRequest failing;
};
void PrintTo(const PulledCase& c, std::ostream* os) { *os << c.name; }

class GeneralPagePulledGet : public ::testing::TestWithParam<PulledCase> {};

TEST_P(GeneralPagePulledGet, ShowsNoWordItDidNotRead) {
  const PulledCase& c = GetParam();
  Opened o({sim::Generation::Novar, 0, 6, 188});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  o.bench.modem.WithState([](sim::SimState& s) { s.tables.Set(6, cfg::word::kIntegWdTimeout, 180); });
  ASSERT_TRUE(o.Open());
  ASSERT_EQ(o.page.Text("status"), "Success");
  ASSERT_EQ(o.page.Text("integWd"), "180");
  const std::vector<ParamRequest> raw = Reads(187, true, 5);
  const auto nth = static_cast<uint32_t>(std::find(raw.begin(), raw.end(), c.failing) - raw.begin()) + 1;
  ASSERT_LE(nth, raw.size());
  o.bench.modem.SetFault({sim::FaultMode::RemovedDevice, nth, hostframe::CommandByte(2, 2)});
  ASSERT_TRUE(o.page.UserClicks("get"));
  ASSERT_TRUE(o.bench.Idle(o.page));
  EXPECT_EQ(o.page.Text("status"), "Failure");
  EXPECT_EQ(o.page.Text("integWd"), "");
  EXPECT_FALSE(o.page.Ctl("set").Enabled());
  o.bench.modem.SetFault({});
  o.bench.modem.PlugBack();
}

INSTANTIATE_TEST_SUITE_P(Faults, GeneralPagePulledGet,
                         ::testing::Values(PulledCase{"DuringTheLengthProbe", ParamRequest::Read(6, 110, 1)},
                                           PulledCase{"AtTheMainWords", ParamRequest::Read(6, 0, 104)},
                                           PulledCase{"AtTheRestOfTheTable", ParamRequest::Read(6, 104, 83)}),
                         [](const auto& p) { return std::string(p.param.name); });

// "Integ. WD TO [S]" (word 125) beyond the probed length (a Kavel table of
// 126 words gives N = 125; one of 104 words has no word 125 at all) shows
// empty, not 0, and takes no input; the Send still goes, without the word,
// and its "Success" stands over no typed value it did not write. A table of
// 127 words gives N = 126: the word is read, typed and written.
struct BeyondCase {
  const char* name;
  uint16_t tableWords;  // words the modem's table 6 holds
  uint16_t n;           // what the probe makes of them
};
void PrintTo(const BeyondCase& c, std::ostream* os) { *os << c.name; }

class GeneralPageWordBeyondN : public ::testing::TestWithParam<BeyondCase> {};

TEST_P(GeneralPageWordBeyondN, ShowsEmptyTakesNoInputAndTheSendLeavesItAlone) {
  const BeyondCase& c = GetParam();
  const bool read = c.n > cfg::word::kIntegWdTimeout;
  const bool held = c.tableWords > cfg::word::kIntegWdTimeout;  // the modem has the word
  Opened o({sim::Generation::Kavel, 0, 6, c.tableWords});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  const auto word125 = [&] {
    return o.bench.modem.WithState([](sim::SimState& s) { return s.tables.Get(6, cfg::word::kIntegWdTimeout); });
  };
  if (held) o.bench.modem.WithState([](sim::SimState& s) { s.tables.Set(6, cfg::word::kIntegWdTimeout, 180); });
  ASSERT_TRUE(o.Open());
  ASSERT_EQ(o.page.Text("status"), "Success");
  ASSERT_EQ(o.page.Image().mainLength, c.n);
  EXPECT_NE(o.page.Text("networkId"), "");
  EXPECT_EQ(o.page.Text("integWd"), read ? "180" : "");
  EXPECT_EQ(o.page.Ctl("integWd").Enabled(), read);
  EXPECT_EQ(o.page.UserTypes("integWd", "7"), read);
  EXPECT_EQ(o.page.Text("integWd"), read ? "7" : "");

  ASSERT_TRUE(o.bench.ClearLogOnceReadsAnswered());
  ASSERT_TRUE(o.Send());
  EXPECT_EQ(o.page.Text("status"), "Success");
  EXPECT_EQ(o.bench.Requests(), Writes(c.n));
  if (held) {
    EXPECT_EQ(word125(), read ? 7u : 180u);
  }
  EXPECT_EQ(o.page.Text("integWd"), read ? "7" : "");
  EXPECT_EQ(o.page.Ctl("integWd").Enabled(), read);
}

INSTANTIATE_TEST_SUITE_P(Lengths, GeneralPageWordBeyondN,
                         ::testing::Values(BeyondCase{"Kavel126WordsLeavesWord125Unread", 126, 125},
                                           BeyondCase{"Words104HaveNoWord125", 104, 104},
                                           BeyondCase{"Words127ReadWord125", 127, 126}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(GeneralPageSend, RefusalAtEachStepStopsTheSendBeforeTheCommit) {
  const uint16_t n = 187;
  const std::vector<ParamRequest> all = Writes(n);
  for (std::size_t step = 0; step < all.size(); ++step) {
    SCOPED_TRACE(sim::ToString(all[step]));
    Opened o({sim::Generation::Mirot, 0, 6, 188});
    ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
    ASSERT_TRUE(o.Open());
    ASSERT_TRUE(o.bench.ClearLogOnceReadsAnswered());
    sim::RefuseParamRequestsFrom(o.bench.modem, static_cast<uint32_t>(step + 1));
    ASSERT_TRUE(o.Send());
    EXPECT_EQ(o.page.Text("status"), "Failure");
    EXPECT_EQ(Steps(o.bench.Requests()), std::vector<ParamRequest>(all.begin(), all.begin() + step + 1));
    EXPECT_EQ(o.bench.restartNeeded, 1u);  // raised when the send started
    const bool serialStep = all[step].table == 5;
    const bool commitStep = all[step].kind == ParamRequest::Kind::Commit;
    const std::vector<uint32_t> pauses = serialStep   ? std::vector<uint32_t>{1000}
                                         : commitStep ? std::vector<uint32_t>{250}
                                                      : std::vector<uint32_t>{};
    EXPECT_EQ(o.bench.pauses, pauses);
  }
}

TEST(GeneralPageChains, SerialNumberStepsReportTheirOwnText) {
  Bench bench({sim::Generation::Kavel});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  const cfg::PageSpec spec = cfg::GeneralPageSpec(0);
  cfg::ParamImage image;
  image.mainLength = 125;
  std::vector<std::string> texts;
  std::vector<uint32_t> pauses;
  cfg::ChainHooks hooks;
  hooks.status = [&](const std::string& t) { texts.push_back(t); };
  hooks.pause = [&](uint32_t ms) { pauses.push_back(ms); };
  const uint8_t read = hostframe::CommandByte(2, 2), write = hostframe::CommandByte(2, 1);
  for (uint8_t command : {read, write}) {
    bench.modem.SetHandler(command, [inner = bench.modem.GetHandler(command)](sim::SimCall& call) {
      if (call.request.payload[0] == 5) return sim::SimReply::Status(0);
      return inner(call);
    });
  }
  // The chains run where a page runs them: on a worker, never on the GUI thread.
  ASSERT_TRUE(bench.ui.RunOnWorker([&](std::stop_token) {
    EXPECT_FALSE(cfg::ReadRanges(*bench.hcmd, spec.reads, image, hooks));
  }));
  EXPECT_EQ(texts, (std::vector<std::string>{"Error Reading DSN Table"}));
  texts.clear();
  ASSERT_TRUE(bench.ui.RunOnWorker([&](std::stop_token) {
    EXPECT_FALSE(cfg::WriteRanges(*bench.hcmd, spec.writes, image, hooks));
  }));
  EXPECT_EQ(texts, (std::vector<std::string>{"DSN Table Error"}));
  EXPECT_EQ(pauses, (std::vector<uint32_t>{1000}));
}

TEST(GeneralPage, WithoutALinkNothingIsSentAndSetStaysUnavailable) {
  ui::GTestUi ui;
  uint32_t restart = 0;
  cfg::PageContext context;
  context.restartNeeded = &restart;
  cfg::CDlgGeneralConfig page(ui, context);
  page.Initialize();
  EXPECT_EQ(page.Text("status"), "Failure");
  EXPECT_FALSE(page.Ctl("set").Enabled());
  EXPECT_EQ(restart, 0u);
}

TEST(GeneralPage, ReadWhileBusyIsIgnored) {
  Opened o({sim::Generation::Kavel, 0, 6, 126});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  o.page.Initialize();
  o.page.UserClicks("get");  // the read of the opening still runs
  ASSERT_TRUE(o.bench.Idle(o.page));
  EXPECT_EQ(o.bench.Requests(), Reads(125, false, 5));
}

// ---- Conversions between controls and words.

struct ConversionCase {
  const char* name;
  sim::Generation generation;
  std::function<void(sim::SimState&)> before;   // the modem's values
  std::function<void(Opened&)> check;            // after the read, before Set
  std::function<void(ui::Form&)> user;           // what the user types
  std::function<void(sim::SimState&)> after;     // the modem's values after Set
  const char* refused = nullptr;                 // the message box of a refused Set
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

const ConversionCase kConversions[] = {
    {"KavelUartRateTimesTen", sim::Generation::Kavel,
     [](sim::SimState& s) { s.tables.Set(6, 5, 11520); },
     [](Opened& o) { EXPECT_EQ(o.page.Text("uartRate"), "115200"); },
     [](ui::Form& f) { f.UserTypes("uartRate", "9600"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 5), 960u); }},
    {"MirotUartRateTimesHundredDividesDown", sim::Generation::Mirot,
     [](sim::SimState& s) { s.tables.Set(6, 5, 1152); },
     [](Opened& o) { EXPECT_EQ(o.page.Text("uartRate"), "115200"); },
     [](ui::Form& f) { f.UserTypes("uartRate", "9650"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 5), 96u); }},
    {"FirmwareAddressHexOverTwoWords", sim::Generation::Kavel,
     [](sim::SimState& s) {
       s.tables.Set(6, 115, 0x0000);
       s.tables.Set(6, 116, 0x0001);
     },
     [](Opened& o) { EXPECT_EQ(o.page.Text("firmAddr"), "10000"); },
     [](ui::Form& f) { f.UserTypes("firmAddr", "abcd1234"); },
     [](sim::SimState& s) {
       EXPECT_EQ(s.tables.Get(6, 115), 0x1234u);
       EXPECT_EQ(s.tables.Get(6, 116), 0xABCDu);
     }},
    {"FirmwareAddressNotHexIsRefused", sim::Generation::Mirot,
     [](sim::SimState& s) {
       s.tables.Set(6, 115, 0x1234);
       s.tables.Set(6, 116, 0);
     },
     nullptr, [](ui::Form& f) { f.UserTypes("firmAddr", "zz"); },
     [](sim::SimState& s) {
       EXPECT_EQ(s.tables.Get(6, 115), 0x1234u);
       EXPECT_EQ(s.tables.Get(6, 116), 0u);
     },
     "Please Enter a Hexadecimal Number"},
    {"SerialBytesByteFifteenLeftmost", sim::Generation::Kavel, nullptr,
     [](Opened& o) {
       EXPECT_EQ(o.page.Text("sn0"), "10");
       EXPECT_EQ(o.page.Text("sn15"), "1F");
     },
     [](ui::Form& f) {
       f.UserTypes("sn0", "ff");  // above FF: tests/config/typed_bytes_test.cpp
       f.UserTypes("sn15", "a");
     },
     [](sim::SimState& s) {
       EXPECT_EQ(s.tables.Serial()[0], 0xFF);
       EXPECT_EQ(s.tables.Serial()[15], 0x0A);
     }},
    {"SerialByteNotHexIsRefusedBeforeAnyWrite", sim::Generation::Kavel, nullptr, nullptr,
     [](ui::Form& f) {
       f.UserTypes("nodeId", "77");
       f.UserTypes("sn3", "");
     },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 25), 1u); }, "Please Enter a Hexadecimal Number"},
    {"NumberOutOfRangeIsRefused", sim::Generation::Kavel, nullptr, nullptr,
     [](ui::Form& f) { f.UserTypes("networkId", "70000"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 24), 1u); },
     "Please Enter Number between 0 and 65535"},
    {"UartRateAboveItsWordIsRefused", sim::Generation::Mirot, nullptr, nullptr,
     [](ui::Form& f) { f.UserTypes("uartRate", "6553600"); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 5), 9600u); },
     "Please Enter Number between 0 and 6553500"},
    {"NovarCoherentListUnknownCodeShowsAuto", sim::Generation::Novar,
     [](sim::SimState& s) {
       s.tables.Set(6, 1025, 1);
       s.tables.Set(6, 27, 2);
     },
     [](Opened& o) { EXPECT_EQ(o.page.Get<ui::ListBox>("bcTxRate").SelectedText(), "Auto"); },
     [](ui::Form& f) { f.UserSelects("bcTxRate", 6); },  // "QPSK x4, RSt = 8"
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 27), 8u); }},
    {"NovarDifferentialList", sim::Generation::Novar,
     [](sim::SimState& s) { s.tables.Set(6, 1025, 0); },
     // The transmit profile's differential list: its 7 rates, "PN" and "Auto".
     [](Opened& o) { EXPECT_EQ(o.page.Get<ui::ListBox>("bcTxRate").Count(), 9); },
     [](ui::Form& f) { f.UserSelects("bcTxRate", 6); },  // "DBPSK x16, RSt = 8"
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 27), 17u); }},
    {"NovarPnRateGoesBackAsRead", sim::Generation::Novar,
     [](sim::SimState& s) {
       s.tables.Set(6, 1025, 1);
       s.tables.Set(6, 27, 23);
     },
     [](Opened& o) { EXPECT_EQ(o.page.Get<ui::ListBox>("bcTxRate").SelectedText(), "PN"); },
     nullptr, [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 27), 23u); }},
    {"MirotUnnamedRateKeepsItsPlace", sim::Generation::Mirot,
     [](sim::SimState& s) { s.tables.Set(6, 27, 25); },
     [](Opened& o) {
       const auto& list = o.page.Get<ui::ListBox>("bcTxRate");
       EXPECT_EQ(list.SelectedText(), "ZIVM_SM");
       EXPECT_EQ(list.Count(), 28);
       EXPECT_EQ(list.ItemText(23), "N/A");
     },
     [](ui::Form& f) { f.UserSelects("bcTxRate", 23); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 27), 23u); }},
    {"MirotRateAboveTheListSelectsTheFirstEntry", sim::Generation::Mirot,
     [](sim::SimState& s) { s.tables.Set(6, 27, 30); },
     [](Opened& o) { EXPECT_EQ(o.page.Get<ui::ListBox>("bcTxRate").SelectedText(), "QAM_1_32"); },
     nullptr, [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 27), 0u); }},
    {"KavelBroadcastRateStoresIndexPlusOne", sim::Generation::Kavel,
     [](sim::SimState& s) { s.tables.Set(6, 27, 3); },
     [](Opened& o) { EXPECT_EQ(o.page.Get<ui::ListBox>("bcTxRate").SelectedText(), "ERM"); },
     [](ui::Form& f) { f.UserSelects("bcTxRate", 1); },
     [](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 27), 2u); }},
    {"WordsWithoutControlsGoBackAsRead", sim::Generation::Mirot,
     [](sim::SimState& s) {
       s.tables.Set(6, 40, 4321);
       s.tables.Set(6, 56, 77);
       s.tables.Set(6, 1040 - 16 + 5, 1);  // flag 1029, no control on this page
     },
     nullptr,
     [](ui::Form& f) { f.UserTypes("nodeId", "9"); },
     [](sim::SimState& s) {
       EXPECT_EQ(s.tables.Get(6, 40), 4321u);
       EXPECT_EQ(s.tables.Get(6, 1029), 1u);
       EXPECT_EQ(s.tables.Get(6, 25), 9u);
     }},
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ShowsAndWritesTheWord) {
  const ConversionCase& c = GetParam();
  Opened o({c.generation, 0, 6, 0});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  if (c.before) o.bench.modem.WithState([&](sim::SimState& s) { c.before(s); });
  ASSERT_TRUE(o.Open());
  ASSERT_EQ(o.page.Text("status"), "Success");
  if (c.check) c.check(o);
  if (c.user) c.user(o.page);
  if (c.refused != nullptr) o.bench.ui.ExpectMessageBox({c.refused, ui::IDOK, "Error"});
  ASSERT_TRUE(o.bench.ClearLogOnceReadsAnswered());
  ASSERT_TRUE(o.Send());
  if (c.refused != nullptr) {
    EXPECT_TRUE(o.bench.Requests().empty());
  }
  o.bench.modem.WithState([&](sim::SimState& s) { c.after(s); });
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(kConversions),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

// ---- Novar's "BC Tx Rate": the list flag 1025 chooses, as last read.

struct RateListCase {
  const char* name;
  uint16_t word27;
  uint16_t flagAtOpen;  // flag 1025 as the page first reads it
  const char* shownAtOpen;
  uint16_t flagLater;   // as the PHY page's Set leaves it, read by Get
  const char* shownLater;
};
void PrintTo(const RateListCase& c, std::ostream* os) { *os << c.name; }

class NovarRateList : public ::testing::TestWithParam<RateListCase> {};

TEST_P(NovarRateList, FollowsTheFlagOfEachRead) {
  const RateListCase& c = GetParam();
  Opened o({sim::Generation::Novar, 0, 6, 0});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  o.bench.modem.WithState([&](sim::SimState& s) {
    s.tables.Set(6, 1025, c.flagAtOpen);
    s.tables.Set(6, 27, c.word27);
  });
  ASSERT_TRUE(o.Open());
  ASSERT_EQ(o.page.Text("status"), "Success");
  const auto& list = o.page.Get<ui::ListBox>("bcTxRate");
  EXPECT_EQ(list.SelectedText(), c.shownAtOpen);
  o.bench.modem.WithState([&](sim::SimState& s) { s.tables.Set(6, 1025, c.flagLater); });
  ASSERT_TRUE(o.page.UserClicks("get"));
  ASSERT_TRUE(o.bench.Idle(o.page));
  ASSERT_EQ(o.page.Text("status"), "Success");
  EXPECT_EQ(list.SelectedText(), c.shownLater);
  // The list is the one of the flag: the coherent list starts with 16QAM.
  EXPECT_EQ(list.ItemText(0) == "16QAM x1, RSt = 0", c.flagLater != 0);
  // The word goes back as read.
  o.bench.modem.WithState([](sim::SimState& s) { s.tables.Set(6, 27, 99); });
  ASSERT_TRUE(o.Send());
  o.bench.modem.WithState([&](sim::SimState& s) {
    EXPECT_EQ(s.tables.Get(6, 27), std::string(c.shownLater) == "Auto" ? 31u : c.word27);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NovarRateList,
    ::testing::Values(
        RateListCase{"DifferentialToCoherent", 4, 0, "DQPSK x1, RSt = 0", 1, "QPSK x1, RSt = 0"},
        RateListCase{"CoherentToDifferential", 0, 1, "16QAM x1, RSt = 0", 0, "Auto"},
        RateListCase{"SameFlagSameChoice", 17, 0, "DBPSK x16, RSt = 8", 0, "DBPSK x16, RSt = 8"}),
    [](const auto& p) { return std::string(p.param.name); });

// A first read that lost the flag block shows no rate (its list is not
// known); a later whole read shows the rate in the flag's list.
TEST(NovarRateListRead, AFirstReadWithoutTheFlagShowsNoRateAndTheNextReadShowsIt) {
  Opened o({sim::Generation::Novar, 0, 6, 188});
  ASSERT_TRUE(o.bench.Ok()) << o.bench.Error();
  o.bench.modem.WithState([](sim::SimState& s) {
    s.tables.Set(6, 1025, 1);
    s.tables.Set(6, 27, 4);
  });
  const std::vector<ParamRequest> raw = Reads(187, true, 5);
  const auto nth = static_cast<uint32_t>(std::find(raw.begin(), raw.end(), ParamRequest::Read(6, 1024, 16)) -
                                         raw.begin()) + 1;
  o.bench.modem.SetFault({sim::FaultMode::ShortReply, nth, hostframe::CommandByte(2, 2), 0, 1});
  ASSERT_TRUE(o.Open());
  EXPECT_EQ(o.page.Text("status"), "Failure");
  EXPECT_EQ(o.page.Get<ui::ListBox>("bcTxRate").CurSel(), -1);
  o.bench.modem.SetFault({});
  ASSERT_TRUE(o.page.UserClicks("get"));
  ASSERT_TRUE(o.bench.Idle(o.page));
  ASSERT_EQ(o.page.Text("status"), "Success");
  EXPECT_EQ(o.page.Get<ui::ListBox>("bcTxRate").SelectedText(), "QPSK x1, RSt = 0");
}
