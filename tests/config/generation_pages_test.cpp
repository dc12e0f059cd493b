// The PHY and Advanced pages of the Kavel and Mirot generations against the
// simulated modem: request sequences of a read and a Set, a refusal at each
// step, the conversions, the band buttons and the band panel.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cfg_bench.h"
#include "config/advpages.h"
#include "config/phypages.h"
#include "link/lebytes.h"

namespace {

using cfgtest::Bench;
using R = sim::ParamRequest;
using cfgtest::Steps;

// Builds the requests for the four flag blocks in rising order: 16 words each at 256, 512, 768 and
// 1024 of table 6. The chains below are compared element by element, so this order is part of what
// the tests check.
std::vector<R> FlagBlocks(bool write) {
  std::vector<R> out;
  for (uint16_t block : {256, 512, 768, 1024}) out.push_back(write ? R::Write(6, block, 16) : R::Read(6, block, 16));
  return out;
}

// One page kind: how to build it and its two chains.
struct PageCase {
  const char* name;
  sim::Generation generation;
  std::function<std::unique_ptr<cfg::ParamPage>(Bench&)> make;
  std::vector<R> reads;
  // Ends with the commit. The refusal tests take their step numbers from the positions in these
  // two vectors, so a new request in a chain gets its own refusal run without further code.
  std::vector<R> sends;
  // Compared whole with what the bench recorded. Kavel's empty list therefore demands that its Set
  // makes no pause.
  std::vector<uint32_t> pauses;  // of a good send
};
// gtest finds this overload through the argument's namespace, so it has to stay beside the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// Spells out the expected traffic of each page. The Mirot PHY page reads words 126 to 187, then 7
// to 16, then the flag blocks: six reads, and seven requests for a Set once the commit is added.
// The advanced page starts at 135 and also ends at 187 (135 + 53 - 1), which gives five reads and
// six sends.
std::vector<PageCase> PageCases() {
  std::vector<R> mirotPhyReads{R::Read(6, 126, 62), R::Read(6, 7, 10)};
  std::vector<R> mirotPhyWrites{R::Write(6, 126, 62), R::Write(6, 7, 10)};
  for (const R& r : FlagBlocks(false)) mirotPhyReads.push_back(r);
  for (const R& r : FlagBlocks(true)) mirotPhyWrites.push_back(r);
  mirotPhyWrites.push_back(R::Commit(6));
  std::vector<R> advReads{R::Read(6, 135, 53)};
  std::vector<R> advWrites{R::Write(6, 135, 53)};
  for (const R& r : FlagBlocks(false)) advReads.push_back(r);
  for (const R& r : FlagBlocks(true)) advWrites.push_back(r);
  advWrites.push_back(R::Commit(6));
  return {
      {"KavelPhy", sim::Generation::Kavel,
       [](Bench& b) { return std::make_unique<cfg::CDlg_PHYCfg_Kavel>(b.ui, b.Context()); },
       {R::Read(6, 7, 10)}, {R::Write(6, 7, 10), R::Commit(6)}, {}},
      {"MirotPhy", sim::Generation::Mirot,
       [](Bench& b) { return std::make_unique<cfg::CDlg_PHYCfg_Mirot>(b.ui, b.Context()); },
       mirotPhyReads, mirotPhyWrites, {250, 1500, 250}},
      {"MirotAdvanced", sim::Generation::Mirot,
       [](Bench& b) { return std::make_unique<cfg::CDlg_AdvCfg_Mirot>(b.ui, b.Context()); },
       advReads, advWrites, {250, 1500, 250}},
  };
}

class PageChains : public ::testing::TestWithParam<PageCase> {};

// Initialize starts the read chain and Idle lets it finish before anything is checked. Clearing
// the log between the two halves keeps the reads out of the comparison with the sends.
TEST_P(PageChains, ReadAndSetSendTheirSequences) {
  const PageCase& c = GetParam();
  Bench bench({c.generation});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  auto page = c.make(bench);
  page->Initialize();
  ASSERT_TRUE(bench.Idle(*page));
  EXPECT_EQ(page->Text("status"), "Success");
  EXPECT_EQ(bench.Requests(), c.reads);
  bench.ClearLog();
  ASSERT_TRUE(page->UserClicks("set"));
  ASSERT_TRUE(bench.Idle(*page));
  EXPECT_EQ(page->Text("status"), "Success");
  EXPECT_EQ(bench.Requests(), c.sends);
  EXPECT_EQ(bench.pauses, c.pauses);
  // A whole Set asks for a restart once, however many writes its chain holds.
  EXPECT_EQ(bench.restartNeeded, 1u);
}

// Runs the read once per step, each time on a new bench, so that no refusal or logged request
// carries over from the step before.
TEST_P(PageChains, RefusedReadStepLeavesSetUnavailable) {
  const PageCase& c = GetParam();
  for (std::size_t step = 0; step < c.reads.size(); ++step) {
    SCOPED_TRACE(sim::ToString(c.reads[step]));
    Bench bench({c.generation});
    ASSERT_TRUE(bench.Ok()) << bench.Error();
    // Steps count from 0 but refusals from 1, hence the + 1. On the advanced page step 1 refuses
    // from the second request on, so the log must hold the read at 135 and the one at 256 and
    // nothing after them.
    sim::RefuseParamRequestsFrom(bench.modem, static_cast<uint32_t>(step + 1));
    auto page = c.make(bench);
    page->Initialize();
    ASSERT_TRUE(bench.Idle(*page));
    EXPECT_EQ(page->Text("status"), "Failure");
    EXPECT_EQ(Steps(bench.Requests()), std::vector<R>(c.reads.begin(), c.reads.begin() + step + 1));
    // The click itself must be turned down. After a partial read the page doesn't hold all the
    // words a Set would write.
    EXPECT_FALSE(page->UserClicks("set"));
  }
}

// The page must first read in full, because a failed read would leave "set" unavailable and there
// would be no send chain to break.
TEST_P(PageChains, RefusedSendStepStopsTheChain) {
  const PageCase& c = GetParam();
  for (std::size_t step = 0; step < c.sends.size(); ++step) {
    SCOPED_TRACE(sim::ToString(c.sends[step]));
    Bench bench({c.generation});
    ASSERT_TRUE(bench.Ok()) << bench.Error();
    auto page = c.make(bench);
    page->Initialize();
    ASSERT_TRUE(bench.Idle(*page));
    bench.ClearLog();
    // Armed only after the read, and the count starts here: 1 means the first request of the Set,
    // not the first the bench ever saw. Arming it before Initialize would break the read instead.
    sim::RefuseParamRequestsFrom(bench.modem, static_cast<uint32_t>(step + 1));
    ASSERT_TRUE(page->UserClicks("set"));
    ASSERT_TRUE(bench.Idle(*page));
    EXPECT_EQ(page->Text("status"), "Failure");
    // The expected log includes the refused request itself, hence step + 1 elements. A refused
    // write must never be followed by the commit.
    EXPECT_EQ(Steps(bench.Requests()), std::vector<R>(c.sends.begin(), c.sends.begin() + step + 1));
  }
}

// The last argument names each case after its page. gtest takes only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Pages, PageChains, ::testing::ValuesIn(PageCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Conversions of the two generations' pages.

TEST(KavelPhyPage, BytesSplitWordsAndTakeOnlyHexadecimalBytes) {
  Bench bench({sim::Generation::Kavel});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // Has to come before Initialize, which reads the word into the page. The high byte 12 appears in
  // the first box and the low byte AB in the second.
  bench.modem.WithState([](sim::SimState& s) { s.tables.Set(6, 7, 0x12AB); });
  cfg::CDlg_PHYCfg_Kavel page(bench.ui, bench.Context());
  page.Initialize();
  ASSERT_TRUE(bench.Idle(page));
  EXPECT_EQ(page.Text("byte1"), "12");
  EXPECT_EQ(page.Text("byte2"), "AB");
  // "G1" is no hexadecimal byte: refused, nothing written.
  page.UserTypes("byte1", "7");
  page.UserTypes("byte2", "G1");
  // Two boxes make one word, so boxes 19 and 20 belong to the tenth word, 7 + 9 = 16, the last one
  // the page reads. Lower case and a single digit are both valid input.
  page.UserTypes("byte19", "fe");
  page.UserTypes("byte20", "0");
  // The expected box is announced before the click that raises it.
  bench.ui.ExpectMessageBox({"Please Enter a Hexadecimal Number", ui::IDOK, "Error"});
  ASSERT_TRUE(page.UserClicks("set"));
  ASSERT_TRUE(bench.Idle(page));
  // Word 7 keeps its old value although "7" in its first box was valid, so one bad byte stops the
  // whole Set and not only its own word.
  bench.modem.WithState([](sim::SimState& s) { EXPECT_EQ(s.tables.Get(6, 7), 0x12ABu); });
  // With the bad byte replaced the same Set goes through. Single digits fill the low half of their
  // byte, so "7" and "1" give 07 and 01, together 0x0701.
  page.UserTypes("byte2", "1");
  ASSERT_TRUE(page.UserClicks("set"));
  ASSERT_TRUE(bench.Idle(page));
  bench.modem.WithState([](sim::SimState& s) {
    EXPECT_EQ(s.tables.Get(6, 7), 0x0701u);
    EXPECT_EQ(s.tables.Get(6, 16), 0xFE00u);
  });
}

TEST(MirotPhyPage, SymbolAddressAndRegisterPanel) {
  Bench bench({sim::Generation::Mirot});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // Simulated registers keyed by full 32-bit address. The page is given only "1A0", so the value
  // 5C can come back only if the page adds the 0x80000000 part itself.
  std::map<uint32_t, uint8_t> memory{{0x800001A0u, 0x5C}};
  std::vector<uint32_t> written;
  // Answers a register read: the request carries the address in four little-endian bytes, and the
  // reply is a status of 1 followed by the data byte. An address not in the map reads as 0,
  // because operator[] inserts it.
  bench.modem.SetHandler(hostframe::CommandByte(0, 7), [&memory](sim::SimCall& call) {
    const uint32_t address = le::Get32(call.request.payload.data());
    sim::SimReply reply = sim::SimReply::Status(1);
    reply.data.push_back(memory[address]);
    return reply;
  });
  // Answers a register write: the byte to store follows the four address bytes, at index 4. Each
  // address is noted so that the test can tell a refused write from one that stored the same
  // value.
  bench.modem.SetHandler(hostframe::CommandByte(0, 8), [&](sim::SimCall& call) {
    const uint32_t address = le::Get32(call.request.payload.data());
    memory[address] = call.request.payload[4];
    written.push_back(address);
    return sim::SimReply::Status(1);
  });
  // Word 143 is the low half of the symbol's address and 144 the high half. 0x0001 and 0x0000 make
  // 0x00010000, shown as "10000" without leading zeros.
  bench.modem.WithState([](sim::SimState& s) {
    s.tables.Set(6, 143, 0x0000);
    s.tables.Set(6, 144, 0x0001);
  });
  cfg::CDlg_PHYCfg_Mirot page(bench.ui, bench.Context());
  page.Initialize();
  ASSERT_TRUE(bench.Idle(page));
  EXPECT_EQ(page.Text("symbolAddr"), "10000");

  page.UserTypes("regAddr", "1A0");
  page.UserClicks("regRead");
  EXPECT_FALSE(page.Ctl("regWrite").Enabled()) << "unavailable while the worker reads";
  // The worker's result reaches the page only while the bench drains, so the button and the texts
  // below can't be checked before this wait.
  ASSERT_TRUE(bench.DrainUntil([&] { return !page.RegisterBusy(); }));
  EXPECT_TRUE(page.Ctl("regWrite").Enabled());
  EXPECT_EQ(page.Text("regResult"), "Done");
  EXPECT_EQ(page.Text("regData"), "5c");
  // A byte above FF is refused with its range; nothing is written.
  page.UserTypes("regData", "1FF");
  // The typed text is read as hexadecimal, 1FF being 511, while the message gives the limits in
  // decimal.
  bench.ui.ExpectMessageBox({"Please Enter Number between 0 and 255", ui::IDOK, "Error"});
  page.UserClicks("regWrite");
  // This "Done" is still the one from the read above. The refusal leaves the result text alone, so
  // the empty write list is what proves that nothing went out.
  EXPECT_EQ(page.Text("regResult"), "Done");
  bench.modem.WithState([&](sim::SimState&) { EXPECT_TRUE(written.empty()); });
  page.UserTypes("regData", "FF");
  page.UserClicks("regWrite");
  ASSERT_TRUE(bench.DrainUntil([&] { return !page.RegisterBusy(); }));
  EXPECT_EQ(page.Text("regResult"), "Done");
  // The handlers run on the modem's thread under its lock.
  bench.modem.WithState([&](sim::SimState&) {
    EXPECT_EQ(written, (std::vector<uint32_t>{0x800001A0u}));
    EXPECT_EQ(memory[0x800001A0u], 0xFF);
  });
  // Text that is no hexadecimal number is refused; nothing is read or written.
  page.UserTypes("regAddr", "xyz");
  // A marker in place of the earlier "Done", so that a read which wrongly ran would show by
  // overwriting it.
  page.SetText("regResult", "unchanged");
  bench.ui.ExpectMessageBox({"Please Enter a Hexadecimal Number", ui::IDOK, "Error"});
  page.UserClicks("regRead");
  EXPECT_EQ(page.Text("regResult"), "unchanged");

  // The symbol's address is checked by "set" and not by the register buttons. When it is refused,
  // both of its words must keep their values.
  page.UserTypes("symbolAddr", "not hex");
  bench.ui.ExpectMessageBox({"Please Enter a Hexadecimal Number", ui::IDOK, "Error"});
  ASSERT_TRUE(page.UserClicks("set"));
  ASSERT_TRUE(bench.Idle(page));
  bench.modem.WithState([](sim::SimState& s) {
    EXPECT_EQ(s.tables.Get(6, 143), 0x0000u);
    EXPECT_EQ(s.tables.Get(6, 144), 0x0001u);
  });
}

// Checks that values survive the trip from table word to control and back, including those that
// the page stores differently from how it read them.
TEST(MirotAdvancedPage, RatesAndSlowUartRate) {
  Bench bench({sim::Generation::Mirot});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  bench.modem.WithState([](sim::SimState& s) {
    s.tables.Set(6, 136, 5);
    s.tables.Set(6, 135, 30);
    s.tables.Set(6, 137, 96);
  });
  cfg::CDlg_AdvCfg_Mirot page(bench.ui, bench.Context());
  page.Initialize();
  ASSERT_TRUE(bench.Idle(page));
  EXPECT_EQ(page.Get<ui::ListBox>("mngRate").SelectedText(), "QPSK_2");
  EXPECT_EQ(page.Get<ui::ListBox>("robustRate").SelectedText(), "AUTO");
  EXPECT_EQ(page.Text("uartSlow"), "9600");
  // The page works in hundreds: word 137 holds 96 and shows as 9600. 9650 / 100 drops the
  // remainder and stores 96 again, where rounding up would give 97.
  page.UserTypes("uartSlow", "9650");
  // A second round shows that storing and rereading settles: a value that drifted, or a list that
  // grew with each read, would differ by the checks below.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(page.UserClicks("set"));
    ASSERT_TRUE(bench.Idle(page));
    ASSERT_TRUE(page.UserClicks("get"));
    ASSERT_TRUE(bench.Idle(page));
  }
  EXPECT_EQ(page.Get<ui::ListBox>("mngRate").Count(), 29);  // filled once
  EXPECT_EQ(page.Get<ui::ListBox>("band").Count(), 5);
  bench.modem.WithState([](sim::SimState& s) {
    // Word 135 went in as 30 and comes back as 31, so a Set with nothing picked can still change a
    // word. Word 136 keeps its 5.
    EXPECT_EQ(s.tables.Get(6, 135), 31u);
    EXPECT_EQ(s.tables.Get(6, 136), 5u);
    EXPECT_EQ(s.tables.Get(6, 137), 96u);
  });
}

TEST(MirotAdvancedPage, SetBandSetsSavesAndLoadsTheBandsFile) {
  // Declared first and so destroyed last: the scratch directory outlives the bench and the page
  // that use it.
  cfgtest::ScratchCwd cwd;
  cfgtest::WritePhyFile(cwd, "PHY_params/ram_CA4_60.a30", cfgtest::A30Words(3));
  Bench bench({sim::Generation::Mirot});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // Gives the symbol the address 0x00012000, which the page must have read before a band can be
  // set.
  bench.modem.WithState([](sim::SimState& s) {
    s.tables.Set(6, 143, 0x2000);
    s.tables.Set(6, 144, 0x0001);
  });
  cfg::CDlg_AdvCfg_Mirot page(bench.ui, bench.Context());
  page.Initialize();
  ASSERT_TRUE(bench.Idle(page));
  bench.ClearLog();
  // The list position isn't the band's code: position 4 goes out as code 5 in the Control request
  // below, while positions 2 and 3 go out as 2 and 3. Together with the 60 Hz box it also picks
  // the file, ram_CA4_60.a30.
  page.UserSelects("band", 4);  // CA4
  page.UserChecks("hz60", true);
  page.UserClicks("setBand");
  ASSERT_TRUE(bench.DrainUntil([&] { return !page.Loading(); }));
  // The first three requests set and save the band, and the rest belong to the load. The write of
  // 3 words matches the three words put in the file, so the two numbers must change together.
  EXPECT_EQ(bench.Requests(), (std::vector<R>{R::Control(2, 5), R::Write(6, 143, 2), R::Commit(2),
                                              R::Write(16, 0, 3), R::Write(6, 1035, 1),
                                              R::Commit(0xFF)}));
  EXPECT_EQ(page.Text("status"), "Setting CENELEC CA4: Success");
  EXPECT_EQ(bench.restartNeeded, 1u);
  // The band changed words the page holds: "Set" waits for a new read.
  EXPECT_FALSE(page.Ctl("set").Enabled());
  ASSERT_TRUE(page.UserClicks("get"));
  ASSERT_TRUE(bench.Idle(page));
  EXPECT_TRUE(page.Ctl("set").Enabled());
}

TEST(MirotAdvancedPage, SetBandAfterAFailedOrPartialReadSendsNothing) {
  // Refused from the first read (nothing read) and from the first flag block
  // (words 135..187, the symbol's address among them, read; the rest not).
  for (uint32_t refusedFrom : {1u, 2u}) {
    SCOPED_TRACE(refusedFrom);
    Bench bench({sim::Generation::Mirot});
    ASSERT_TRUE(bench.Ok()) << bench.Error();
    bench.modem.WithState([](sim::SimState& s) {
      s.tables.Set(6, 143, 0x2000);
      s.tables.Set(6, 144, 0x0001);
    });
    sim::RefuseParamRequestsFrom(bench.modem, refusedFrom);
    cfg::CDlg_AdvCfg_Mirot page(bench.ui, bench.Context());
    page.Initialize();
    ASSERT_TRUE(bench.Idle(page));
    EXPECT_EQ(page.Text("status"), "Failure");
    bench.ClearLog();
    page.UserSelects("band", 2);
    page.UserClicks("setBand");
    // Checked with no wait in between, because the refusal comes within the click and no load is
    // started.
    EXPECT_EQ(page.Text("status"), cfg::kSetBandUnread);
    EXPECT_TRUE(bench.Requests().empty());
    EXPECT_FALSE(page.Loading());
    bench.modem.WithState([](sim::SimState& s) {
      EXPECT_EQ(s.tables.Get(6, 143), 0x2000u);
      EXPECT_EQ(s.tables.Get(6, 144), 0x0001u);
    });
    EXPECT_EQ(bench.restartNeeded, 0u);
  }
}

// Two ways to stop early: with nothing picked the click only reports it, and with a refused band
// command the worker starts but ends after its first request.
TEST(MirotAdvancedPage, SetBandWithoutSelectionOrWithRefusedBandLoadsNothing) {
  Bench bench({sim::Generation::Mirot});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  cfg::CDlg_AdvCfg_Mirot page(bench.ui, bench.Context());
  page.Initialize();
  ASSERT_TRUE(bench.Idle(page));
  bench.ClearLog();
  page.UserClicks("setBand");
  EXPECT_EQ(page.Text("status"), "Please Select Settings: failure");
  page.UserSelects("band", 2);
  // Counted from here, so the reads of Initialize don't matter and the band command is the first
  // request refused.
  sim::RefuseParamRequestsFrom(bench.modem, 1);
  page.UserClicks("setBand");
  EXPECT_FALSE(page.Ctl("setBand").Enabled());
  ASSERT_TRUE(bench.DrainUntil([&] { return !page.Loading(); }));
  EXPECT_TRUE(page.Ctl("setBand").Enabled());
  EXPECT_EQ(page.Text("status"), "Setting CENELEC A: failure");
  EXPECT_EQ(Steps(bench.Requests()), (std::vector<R>{R::Control(2, 2)}));
  EXPECT_EQ(bench.restartNeeded, 1u) << "raised as the band command went out";
}

TEST(MirotAdvancedPage, SetBandRefusedAtEachStepLoadsNothing) {
  cfgtest::ScratchCwd cwd;
  // The file for this band exists, so a missing file can't be the reason that nothing is loaded.
  cfgtest::WritePhyFile(cwd, "PHY_params/ram_CB_50.a30", cfgtest::A30Words(3));
  // Only the requests that come before the load. Each run must end within this list, with no write
  // to table 16 following a refusal.
  const std::vector<R> steps{R::Control(2, 3), R::Write(6, 143, 2), R::Commit(2)};
  for (std::size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(sim::ToString(steps[step]));
    Bench bench({sim::Generation::Mirot});
    ASSERT_TRUE(bench.Ok()) << bench.Error();
    cfg::CDlg_AdvCfg_Mirot page(bench.ui, bench.Context());
    page.Initialize();
    ASSERT_TRUE(bench.Idle(page));
    bench.ClearLog();
    page.UserSelects("band", 3);  // CENELEC B
    sim::RefuseParamRequestsFrom(bench.modem, static_cast<uint32_t>(step + 1));
    page.UserClicks("setBand");
    ASSERT_TRUE(bench.DrainUntil([&] { return !page.Loading(); }));
    EXPECT_EQ(page.Text("status"), "Setting CENELEC B: failure");
    EXPECT_EQ(Steps(bench.Requests()), std::vector<R>(steps.begin(), steps.begin() + step + 1));
    EXPECT_EQ(bench.restartNeeded, 1u) << "raised as the band command went out";
  }
}

// ---- The Kavel band buttons.

struct ButtonCase {
  const char* button;
  uint8_t band;
  // The timeout factor the host must be using at the moment the reset reaches the modem.
  uint32_t factorDuringReset;
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.button; }

class KavelBandButtons : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(KavelBandButtons, SendTheBandResetAndRestoreTheFactor) {
  const ButtonCase& c = GetParam();
  Bench bench({sim::Generation::Kavel});
  ASSERT_TRUE(bench.Ok()) << bench.Error();
  // A starting value that no case expects during the reset. Both a factor left unchanged for the
  // reset and one not put back afterwards would therefore show.
  bench.hcmd->SetTimeoutFactor(3);
  cfg::CDlg_AdvCfg_Kavel page(bench.ui, bench.Context());
  page.Initialize();
  // Starts at 0, which no case expects, so a reset that never arrives fails the test too.
  uint32_t factorAtReset = 0;
  const uint8_t resetCommand = hostframe::CommandByte(1, 4);
  // The capture takes the existing handler before SetHandler replaces it, so inner is the
  // simulator's own reset and not this lambda. Passing the call on keeps the reset's normal
  // effect.
  bench.modem.SetHandler(resetCommand, [&, inner = bench.modem.GetHandler(resetCommand)](sim::SimCall& call) {
    factorAtReset = bench.hcmd->GetTimeoutFactor();
    return inner(call);
  });
  ASSERT_TRUE(page.UserClicks(c.button));
  EXPECT_EQ(page.Text("status"), "Setting Band...");
  EXPECT_FALSE(page.Ctl(c.button).Enabled());
  ASSERT_TRUE(bench.DrainUntil([&] { return !page.Busy(); }));
  EXPECT_TRUE(page.Ctl(c.button).Enabled());
  EXPECT_EQ(page.Text("status"), "Done Setting Band...");
  // The log wasn't cleared after Initialize, so this also demands that opening the page sends no
  // parameter request.
  EXPECT_EQ(bench.Requests(), (std::vector<R>{R::Control(0xFF, c.band), R::Read(6, 517, 1)}));
  EXPECT_EQ(factorAtReset, c.factorDuringReset);
  EXPECT_EQ(bench.hcmd->GetTimeoutFactor(), 3u);
  EXPECT_EQ(bench.restartNeeded, 1u);
}

// Two pairs share a band code: "ca2" and "cb" both send 3, "fcc" and "fc5" both send 0. Of the
// second pair only "fc5" raises the factor to 5 during the reset.
INSTANTIATE_TEST_SUITE_P(Buttons, KavelBandButtons,
                         ::testing::Values(ButtonCase{"fcc", 0, 1}, ButtonCase{"arib", 1, 1},
                                           ButtonCase{"ca", 2, 1}, ButtonCase{"ca2", 3, 1},
                                           ButtonCase{"ca3", 4, 1}, ButtonCase{"cb", 3, 1},
                                           ButtonCase{"fc5", 0, 5}),
                         [](const auto& p) { return std::string(p.param.button); });

}  // namespace
