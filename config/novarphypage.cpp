/*
 * Shows the modem's PHY parameters in a property page and writes them back as one image. A read
 * fills a ParamImage, and ShowParams draws the controls from it while GateFields opens those whose
 * items were returned. Set copies that image, lays the controls over the copy in GatherParams and
 * sends it between an offline and an online request. Reads, sends and "Load" go through Run, which
 * splits a job into modem work and page callbacks and tells stamp_ when reads and writes begin and
 * end. stamp_ decides whether the image is current enough for "Set", and ReadAgainIfOutdated
 * fetches it anew when it is not.
 */
#include "config/novarphypage.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <memory>
#include <span>

#include "config/fieldgate.h"
#include "config/pageform.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "platform/threadstop.h"
#include "ui/readfields.h"
#include "ui/valuex.h"

namespace cfg {

namespace {

using namespace ui::lay;
using ui::LayoutNode;

constexpr uint8_t kInt = kTableNovarInt;
constexpr uint8_t kFloat = kTableNovarFloat;
// Items 0..57 and 0..14 are what ReadChain covers. An index used in the tables below has to stay
// under these counts, or its item would not be read and its field would stay empty and closed.
constexpr uint16_t kInts = 58;
constexpr uint16_t kFloats = 15;
// Compared for equality in GateFields, so a level above 3 does not open the expert fields either.
constexpr int kExpertLevel = 3;

namespace novar {
inline constexpr uint16_t kNoisePeriod = 19;
inline constexpr uint16_t kBand = 20;
inline constexpr uint16_t kRegion = 25;
inline constexpr uint16_t kZeroCrossing = 26;  // bit 0 RX, bit 1 TX
inline constexpr uint16_t kZcDelay = 27;
inline constexpr uint16_t kMains = 28;
inline constexpr uint16_t kToneMap = 29;
inline constexpr uint16_t kRobustSynch = 33;
inline constexpr uint16_t kHeaderTx = 51;
inline constexpr uint16_t kOptions = 53;  // bit 0 ERM, 1 robust ack, 2 look for S1
inline constexpr uint16_t kClockDrift = 5;   // float
inline constexpr uint16_t kCwRatio = 12;     // float
inline constexpr uint32_t kCaBand = 1;
inline constexpr uint32_t kCaToneMask = 0xFFC0;  // the six lowest tones left out
}  // namespace novar

// One integer shown as a number field. The name is the control's id, by which showing, gating and
// gathering find it, so it has to be unique in the form; index is the item in the integer table.
struct IntEdit {
  const char* label;
  const char* name;
  uint16_t index;
  bool expert;  // editable at user level 3 only
};
// The order matters to the layout: NovarPhyForm puts the first 14 rows in the left column and the
// rest into the wide grid below.
constexpr IntEdit kIntEdits[] = {
    {"# Sub-Carriers", "subCarriers", 2, true},
    {"First Sub-Carrier", "firstSubCarrier", 3, true},
    {"# Preambles (Short)", "preamblesShort", 7, true},
    {"# Preambles (Long)", "preamblesLong", 22, true},
    {"GI [Samples]", "gi", 8, true},
    {"Preamble Window Length", "preambleWindow", 9, true},
    {"Viterbi Trace Length", "viterbi", 18, true},
    {"Noise Est Period [Samples]", "noisePeriod", novar::kNoisePeriod, true},
    {"Preamble Det. Rep. Ratio", "preambleRepRatio", 52, false},
    {"# S1 symb. after SE seq.", "s1AfterSe", 54, false},
    {"# of SE Symb.", "seSymbols", 55, false},
    {"Pilot spacing", "pilotSpacing", 31, false},
    {"Pilot between sym. spacing", "pilotBetween", 32, false},
    {"Gaurd interval header", "giHeader", 36, false},
    {"Header Window Length", "headerWindow", 56, false},
    {"Data Window Length", "dataWindow", 57, false},
};
// Kept apart from kIntEdits because these sit in a group of their own and have no level check in
// GateFields.
constexpr IntEdit kSamplingEdits[] = {
    {"S1 enter thresh.", "s1Enter", 46, false},
    {"S1 save thresh. (0 = disable)", "s1Save", 47, false},
    {"Not S1 leave thresh.", "notS1Leave", 48, false},
    {"Stop thresh.", "stopThresh", 49, false},
};

// A check box on an int: the whole value (nonzero, or exactly 1) or one bit.
struct IntBox {
  const char* caption;
  const char* name;
  uint16_t index;
  int bit;  // -1: the whole value
  bool exactlyOne = false;
};
// Several rows may name the same index, each with its own bit: two share the zero-crossing word
// and three the options word. GatherParams relies on the bit being -1 for a box that owns its
// whole item.
constexpr IntBox kIntBoxes[] = {
    {"Preamble", "preamble", 30, -1},
    {"In pkt noise est.", "noiseEst", 41, -1},
    {"PPM tracking - synch", "ppmTracking", 42, -1},
    {"Channel improve - synch", "channelImprove", 43, -1},
    {"Enable ZC - RX", "zcRx", novar::kZeroCrossing, 0},
    {"Enable ZC - TX", "zcTx", novar::kZeroCrossing, 1},
    {"Enable Rob. Synch", "robSynch", novar::kRobustSynch, -1, true},
    {"Enable symbol synch imp.", "symbolSynch", 50, -1},
    {"Enable ERM", "erm", novar::kOptions, 0},
    {"Enable Rob. Ack", "robAck", novar::kOptions, 1},
    {"Enable look for add. S1", "lookS1", novar::kOptions, 2},
};

// The form fixes the printed digits, and GatherParams parses that text again. A Plain 0.12345 is
// shown and gathered as 0.123, Full prints six decimals, and Ppm shows the value divided by kPpm.
enum class FloatForm : uint8_t { Plain, Full, Ppm };
struct FloatEdit {
  const char* label;
  const char* name;
  uint16_t index;
  bool expert;
  FloatForm form = FloatForm::Plain;
};
constexpr FloatEdit kFloatEdits[] = {
    {"Pos Preamble Threshold", "posPreamble", 0, false},
    {"Neg Preamble Threshold", "negPreamble", 2, false},
    {"Noise Leaky Factor", "noiseLeaky", 1, false},
    {"SNR Threshold QAM", "snrQam", 4, true},
    {"SNR Threshold PSK", "snrPsk", 3, false},
    {"Clock Drift [ppm]", "clockDrift", novar::kClockDrift, false, FloatForm::Ppm},
    {"Preamble Gain", "preambleGain", 6, true},
    {"Packet Gain", "packetGain", 7, false},
    {"Robust Sync Threshold", "robustSync", 9, false, FloatForm::Full},
    {"Symbol Synch Threshold", "symbolSynchTh", 11, false, FloatForm::Full},
    {"SE Detect Threshold", "seDetect", 13, false},
    {"Preamble Scaling Factor", "preambleScaling", 14, false},
};
// A stored 0.000025 is shown as 25.000, and a typed 25 is multiplied back to 0.000025.
constexpr double kPpm = 1e-6;

// Repetition entries "1".."512" and the low byte each stands for.
constexpr const char* kRepetitionNames[] = {"1", "2", "4", "8", "16", "32", "64", "128", "256", "512"};
// Runs parallel to kRepetitionNames, entry for entry, as the list position is the index into both.
// Up to 16 the code is the number itself; from there it counts on by one, so 17 stands for "32"
// and 21 for "512".
constexpr uint32_t kRepetitionCodes[] = {1, 2, 4, 8, 16, 17, 18, 19, 20, 21};
constexpr uint32_t kBpskBit = 0x100;
// The values are the positions of "QPSK", "BPSK" and "Default" in the list that OnInitDialog
// fills, and the two have to change together.
enum HeaderModulation { kQpsk = 0, kBpsk = 1, kDefault = 2 };

constexpr int kCwSteps = 8;  // the slider's eighths

// Floats lie in the image as their raw 32 bits, so 1.0 is stored as 0x3F800000. A numeric cast
// instead of bit_cast would change the value.
float FloatOf(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t BitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// Takes a ratio, not a percentage: 0.125 becomes "12.5%". Very large ratios are cut to the buffer
// by snprintf.
std::string Percent(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%1.1f%%", ratio * 100.0);
  return text;
}

LayoutNode IntGrid(std::span<const IntEdit> rows) {
  LayoutNode grid = Grid(2, {});
  for (const IntEdit& e : rows) {
    grid.children.push_back(Text(e.label));
    grid.children.push_back(NumberEdit(e.name).Width(11));
  }
  return grid;
}

// Lays out the form from the same tables that later fill and gather it, so a new table row gets
// its control here without further code. The ids written out by hand are those with special
// handling in ShowParams, ShowStartup or GatherParams.
ui::FormSpec NovarPhyForm() {
  // The last integers two to a line under the others and the check boxes,
  // so that the page fits the sheet on a 768-line screen.
  constexpr size_t kInColumn = 14;
  LayoutNode ints = IntGrid(std::span(kIntEdits).first(kInColumn));
  // Four cells make a line of two label and field pairs. The tone map's cell wraps its edit and
  // the raw delay text in one Row, since a separate child would shift the grid.
  LayoutNode more = Grid(4, {});
  for (const IntEdit& e : std::span(kIntEdits).subspan(kInColumn)) {
    more.children.push_back(Text(e.label));
    more.children.push_back(NumberEdit(e.name).Width(11));
  }
  more.children.push_back(Text("TX ZC Delay [Deg]"));
  more.children.push_back(NumberEdit("zcDelay").Width(11));
  more.children.push_back(Text("Band Tone Map"));
  more.children.push_back(Row({Edit("toneMap").Width(6).FixedPitch(), Text("", "zcRaw").Width(12)}));
  LayoutNode boxes = Col({});
  for (const IntBox& b : kIntBoxes) boxes.children.push_back(Check(b.name, b.caption));
  boxes.children.push_back(Stretch());

  LayoutNode header = Grid(2, {Text("Modulation"), Combo("hdrModulation").Width(10), Text("Repetition"),
                               Combo("hdrRepetition").Width(10)});
  LayoutNode floats = Grid(2, {});
  for (const FloatEdit& f : kFloatEdits) {
    floats.children.push_back(Text(f.label));
    floats.children.push_back(NumberEdit(f.name).Width(12));
  }
  // Region and band are read-only, and interleaver and mains are created disabled; GateFields does
  // not open them, and their items go back in a send as they were read.
  LayoutNode startup = Grid(2, {Text("Region"), Edit("region").ReadOnly().Width(6), Text("Band"),
                                Edit("band").ReadOnly().Width(6), Text("Interleaver"),
                                Combo("interleaver").Width(12).Disabled(), Text("Modulation"),
                                Combo("startModulation").Width(12), Text("Mains Frequency"),
                                Combo("mains").Width(12).Disabled(), Text(""), Button("load", "Load")});
  LayoutNode cw = Col({Slider("cwSlider"),
                       Grid(2, {Text("Current Val"), Edit("cwCurrent").ReadOnly().Width(8).FixedPitch(),
                                Text("New Val"), Edit("cwNew").ReadOnly().Width(8).FixedPitch()})});
  return {"PHY Configuration",
          Col({Row({Group("Integer Parameters", Col({Row({Col({ints, Stretch()}), boxes}), more})),
                    Col({Group("Header Tx Params", header), Group("Float Parameters", floats), Stretch()}),
                    Col({Group("Startup Parameters", startup),
                         Group("Periodic Channel Sampling", IntGrid(kSamplingEdits)),
                         Group("CW Rejection Ratio", cw), Stretch()})}),
               Row({Edit("status").ReadOnly().Width(30).Grow(1), Button("get", "Get"),
                    Button("set", "Set").Styled(ui::kDefaultButton)}),
               Stretch()})};
}

// The one list for reading, forgetting and writing. Each integer and float is a range of its own,
// so a read that breaks off can still show the items it got. It also holds items without a
// control, which a send therefore returns as read.
std::vector<ParamRange> ReadChain() {
  std::vector<ParamRange> out;
  for (uint16_t k = 0; k < kInts; ++k) out.push_back(Range(kInt, k, 1));
  for (uint16_t j = 0; j < kFloats; ++j) out.push_back(Range(kFloat, j, 1));
  out.push_back(Range(kTableMain, flag::kPhyFlags, kFlagBlockItems));
  return out;
}

// The startup group's reads: band and region, each its own request.
void ReadStartup(HCmd& link, std::optional<uint32_t>& band, std::optional<uint32_t>& region) {
  uint32_t value = 0;
  // Both are emptied first, so a request that fails leaves "N/A" on the page and not the value of
  // an earlier read. The two requests do not depend on each other.
  band.reset();
  region.reset();
  if (link.GetParam(kInt, novar::kBand, &value, 1, 7000, 0, 5) == 1) band = value;
  if (link.GetParam(kInt, novar::kRegion, &value, 1, 7000, 0, 5) == 1) region = value;
}

}  // namespace

std::optional<uint64_t> ZcDelayDegrees(uint32_t int27, uint32_t int19) {
  // Without a period there is no angle; callers show "N/A" for this case.
  if (int19 == 0) return std::nullopt;
  // Worked in tenths of a degree and rounded half up: a delay of 1 in a period of 11 gives 3600 /
  // 11 = 327 tenths, hence 33 degrees. The 64-bit product is needed because int27 x 3600 can pass
  // 32 bits.
  const uint64_t tenths = uint64_t{int27} * 3600 / int19;
  return tenths / 10 + (tenths % 10 >= 5 ? 1 : 0);
}

uint32_t ZcDelayFromDegrees(uint64_t degrees, uint32_t int19) {
  // Rounds down: 33 degrees of a period of 11 give 363 / 360 = 1. The caller has to bound the
  // degrees so that the quotient fits 32 bits, as GatherParams does; the cast would otherwise drop
  // the upper bits.
  return static_cast<uint32_t>(degrees * int19 / 360);
}

HeaderTx HeaderTxOf(uint32_t int51) {
  HeaderTx h;
  // A zero word is the "Default" case that HeaderTxValue writes, so the struct keeps its initial
  // values.
  if (int51 == 0) return h;
  h.modulation = (int51 & kBpskBit) != 0 ? kBpsk : kQpsk;
  // The modulation bit lies above this byte. 0x112 is BPSK with code 18, which is position 6,
  // "64"; a code missing from the list leaves the repetition as initialised.
  const uint32_t low = int51 & 0xFF;
  for (int i = 0; i < static_cast<int>(std::size(kRepetitionCodes)); ++i) {
    if (kRepetitionCodes[i] == low) h.repetition = i;
  }
  return h;
}

uint32_t HeaderTxValue(int modulation, int repetition, uint32_t old) {
  if (modulation == kDefault) return 0;
  uint32_t value = old;
  // With no repetition selected the position is negative and the old word stays as the base, so a
  // code the list does not know is not replaced by an invented one.
  if (repetition >= 0 && repetition < static_cast<int>(std::size(kRepetitionCodes))) {
    value = kRepetitionCodes[repetition];
  }
  if (modulation == kBpsk) value |= kBpskBit;
  return value;
}

CDlg_PHYCfg_Novar::CDlg_PHYCfg_Novar(ui::Ui& ui, const PageContext& context)
    : PropertyPage(NovarPhyForm()),
      ui_(ui),
      context_(context),
      stamp_(context.sheet != nullptr ? &context.sheet->Writes() : nullptr),
      poster_(ui),
      jobs_(ui, *this, context.sheet, [this](const std::string& text) { SetStatus(text); },
            [this](bool enabled) { EnableButtons(enabled); }) {
  Bind<CDlg_PHYCfg_Novar>({{"get", ui::Event::Clicked, &CDlg_PHYCfg_Novar::OnGet},
                           {"set", ui::Event::Clicked, &CDlg_PHYCfg_Novar::OnSet},
                           {"load", ui::Event::Clicked, &CDlg_PHYCfg_Novar::OnLoad},
                           {"cwSlider", ui::Event::Changed, &CDlg_PHYCfg_Novar::OnSlider},
                           {"hdrModulation", ui::Event::SelChanged,
                            &CDlg_PHYCfg_Novar::OnHeaderModulationChange}});
  // Another page's write may have changed the flag block this page shows.
  jobs_.OnOtherWriteEnded([this] { ReadAgainIfOutdated(); });
}

// The jobs hold this page's pointer, so the worker has to be finished before the members they use
// are destroyed.
CDlg_PHYCfg_Novar::~CDlg_PHYCfg_Novar() { JoinWorker(); }

void CDlg_PHYCfg_Novar::SetStatus(const std::string& text) { SetText("status", line_.Line(text)); }

// The order counts: line_ is emptied, the text goes through it to the control, and then the text
// is recorded as a failure. Reads started by the page itself do not clear line_, while "Get" and
// "Set" do.
void CDlg_PHYCfg_Novar::Fail(const std::string& text) {
  line_.Clear();
  SetStatus(text);
  line_.Failed(text);
}

// Reads only for the page on show, with no job of its own pending and an image that is stale. A
// hidden page catches up in OnSetActive, which starts a read anyway.
void CDlg_PHYCfg_Novar::ReadAgainIfOutdated() {
  if (active_ && !Busy() && stamp_.Outdated()) Read();
}

void CDlg_PHYCfg_Novar::OnInitDialog() {
  auto& slider = Get<ui::RangeControl>("cwSlider");
  slider.SetRange(0, kCwSteps);
  slider.SetTickFrequency(1);
  Get<ui::ListBox>("hdrModulation").SetItems({"QPSK", "BPSK", "Default"});
  Get<ui::ListBox>("hdrRepetition").SetItems({std::begin(kRepetitionNames), std::end(kRepetitionNames)});
  Get<ui::ListBox>("interleaver").SetItems({"Short", "Long"});
  Get<ui::ListBox>("startModulation").SetItems({"Differential", "Coherent"});
  Get<ui::ListBox>("mains").SetItems({"50 Hz", "60 Hz"});
  Enable("set", false);  // until a read has succeeded
  image_ = ParamImage{};
  image_.Forget(ReadChain(), 0);  // nothing read yet: the fields stay empty and closed
  // Comes last: the gating asks the image which items are filled, and the read that starts here
  // ends by selecting entries in the lists filled above.
  OnShow();
}

void CDlg_PHYCfg_Novar::OnSetActive() {
  active_ = true;
  OnShow();
}

bool CDlg_PHYCfg_Novar::OnKillActive() {
  active_ = false;
  return true;
}

void CDlg_PHYCfg_Novar::OnShow() {
  GateFields();
  Read();  // ignored while a job of the page waits or runs: it reads after it
}

// "Set" depends on stamp_ as well, so enabling the buttons after a failed read gives back "Get"
// and "Load" but leaves "Set" closed.
void CDlg_PHYCfg_Novar::EnableButtons(bool enabled) {
  Enable("get", enabled);
  Enable("load", enabled);
  Enable("set", enabled && stamp_.Current());
}

void CDlg_PHYCfg_Novar::Run(const char* startText, bool send, ParamImage image, Job job,
                            std::function<void(ParamImage&, bool)> done) {
  struct Result {
    ParamImage image;
    bool ok = false;
  };
  // Shared by the work and ended callbacks, which are stored separately and run at different
  // times; the work fills it and ended takes the image out.
  auto result = std::make_shared<Result>();
  result->image = std::move(image);
  PageJobs::Job pageJob;
  pageJob.starts = [this, startText, send] {
    if (send && !stamp_.Current()) {
      // Another page wrote while this send waited: its image is older.
      Fail(kSetOutdated);
      return false;
    }
    if (startText != nullptr) SetStatus(startText);
    // "Load" passes no start text and so is not counted as a read: it leaves the image untouched
    // and must not make an old one look current.
    if (send) {
      stamp_.WriteStarts();
    } else if (startText != nullptr) {
      stamp_.ReadStarts();
    }
    return true;
  };
  pageJob.dropped = [this] {
    EnableButtons(true);
    ReadAgainIfOutdated();
  };
  pageJob.work = [this, result, job = std::move(job)](std::stop_token stop) {
    ChainHooks hooks;
    // The work runs apart from the page's controls, so its status texts are posted to the page
    // rather than set directly.
    hooks.status = [this](const std::string& text) { poster_.Post([this, text] { SetStatus(text); }); };
    // A pause supplied by the context replaces the wait. Otherwise the predicate is constantly
    // false, so the wait ends at its time or as soon as stop is requested, and closing the page
    // does not sit out the whole pause.
    hooks.pause = [this, stop](uint32_t ms) {
      if (context_.pause) return context_.pause(ms);
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    };
    hooks.stop = stop;
    result->ok = job(result->image, hooks);
  };
  pageJob.ended = [this, result, send, done = std::move(done)] {
    // Reported for a failed send too, since part of the image may have reached the modem by then.
    if (send) {
      stamp_.WriteEnded();
      jobs_.WriteEnded();
    }
    // Has to precede EnableButtons: for a read, done tells stamp_ how it went, and the state of
    // "Set" follows from that.
    done(result->image, result->ok);
    EnableButtons(true);
    if (send) ReadAgainIfOutdated();  // another write of the sheet ran beside this one
  };
  jobs_.Ask(std::move(pageJob));
}

void CDlg_PHYCfg_Novar::OnGet() {
  line_.Clear();
  Read();
}

void CDlg_PHYCfg_Novar::Read() {
  if (Busy()) return;
  HCmd* link = context_.link;
  if (link == nullptr) {
    SetStatus("Failure");
    return;
  }
  // Works on a copy of the image; the page's own image is replaced in the done callback, so the
  // controls and image_ stay in step while the read runs.
  Run("Reading parameters", false, image_,
      [this, link](ParamImage& image, const ChainHooks& hooks) {
        if (!ReadRanges(*link, ReadChain(), image, hooks)) {
          band_.reset();  // not read in this read
          region_.reset();
          return false;
        }
        // Band and region do not decide the result: the read counts as successful without them and
        // the page shows "N/A" for the one missing.
        ReadStartup(*link, band_, region_);
        return true;
      },
      [this](ParamImage& image, bool ok) {
        // A failed read shows what it read, the rest empty, and "Set" waits.
        stamp_.ReadEnded(ok);
        image_ = std::move(image);
        ShowParams();
        SetStatus(ok ? "Success" : "Failure");
      });
}

// Refreshes band and region alone. ShowStartup also redraws the lists of the group from image_, so
// a start modulation chosen but not sent returns to the value read.
void CDlg_PHYCfg_Novar::OnLoad() {
  if (Busy() || context_.link == nullptr) return;
  HCmd* link = context_.link;
  Run(nullptr, false, image_,
      [this, link](ParamImage&, const ChainHooks&) {
        ReadStartup(*link, band_, region_);
        return true;
      },
      [this](ParamImage&, bool) { ShowStartup(); });
}

void CDlg_PHYCfg_Novar::OnSet() {
  if (Busy()) return;
  line_.Clear();
  // Never refused without a word: the status line says why.
  if (const char* refusal = stamp_.SetRefusal()) {
    Fail(refusal);
    if (refusal == kSetOutdated) ReadAgainIfOutdated();
    return;
  }
  // GatherParams fills a copy, so a refused entry halfway through leaves image_ as read.
  ParamImage out = image_;
  if (!GatherParams(out)) return;
  HCmd* link = context_.link;
  if (link == nullptr) {
    SetStatus("Failure");
    return;
  }
  const uint32_t oldToneMap = image_.Get(kInt, novar::kToneMap) & 0xFFFF;
  HTx* tx = context_.tx;
  const std::function<void(const std::string&)> log = context_.log;
  Run("Setting parameters", true, std::move(out),
      [link, tx, oldToneMap, log](ParamImage& image, const ChainHooks& hooks) {
        // Each step needs the one before: offline, write, commit. Going online is the exception
        // and is asked for even after a failure, yet its own failure still makes the send fail.
        bool ok = link->GoOffline() == CmdStatus::Done;
        bool written = false, committed = false;
        if (ok) ok = written = WriteRanges(*link, ReadChain(), image, hooks);
        if (ok) ok = committed = link->ParamsCommit(commit::kAll);
        // Back online whatever happened since the offline request.
        const bool online = link->GoOnline() == HCmd::kOnlineDone;
        ok = ok && online;
        if (ok) {
          // The transmit profile has its own tone mask, which is changed only if the low 16 bits
          // differ from those last read. It is fetched, altered in that one setting and put back,
          // so its other settings survive; the commit below then follows in either case.
          const uint32_t toneMap = image.Get(kInt, novar::kToneMap) & 0xFFFF;
          if (toneMap != oldToneMap && tx != nullptr) {
            TxSettings profile;
            tx->GetProfile(profile);
            profile.SetToneMask(toneMap);
            tx->SetProfile(profile);
          }
          ok = link->ParamsCommit(commit::kAll);
        }
        // Closed before the end: the log says what reached the modem.
        if (!ok && hooks.stop.stop_requested() && log) {
          log(std::string("PHY Configuration: closed while sending: ") +
              (written ? "the writes confirmed" : "the writes not all confirmed") +
              (committed ? ", commit FF confirmed" : ", commit FF not confirmed") +
              (online ? ", back online" : ", going online not confirmed") +
              " - the parameters may not be saved to NVM");
        }
        return ok;
      },
      [this](ParamImage& image, bool ok) {
        // The image that was sent becomes the page's image without another read. After a failure
        // image_ keeps the earlier values, and the controls keep what was typed.
        if (ok) {
          image_ = std::move(image);
          // The delay in the degrees of the noise period written with it.
          ShowZcDelay();
          GateFields();
          SetStatus("Success");
        } else {
          Fail("Failure");
        }
      });
}

void CDlg_PHYCfg_Novar::ShowParams() {
  auto intOf = [this](uint16_t k) { return image_.Get(kInt, k); };
  auto intRead = [this](uint16_t k) { return image_.Filled(kInt, k); };
  // A value the last read did not return is shown empty (ui/readfields.h).
  auto unread = [this](const char* name) { ui::ShowUnread(Ctl(name)); };
  for (const IntEdit& e : kIntEdits) {
    intRead(e.index) ? SetTextF(e.name, "%u", intOf(e.index)) : unread(e.name);
  }
  for (const IntEdit& e : kSamplingEdits) {
    intRead(e.index) ? SetTextF(e.name, "%u", intOf(e.index)) : unread(e.name);
  }
  for (const IntBox& b : kIntBoxes) {
    const uint32_t v = intOf(b.index);
    // An unread item shows as unchecked. With 5 in the options word, bits 0 and 2 are set, so
    // "erm" and "lookS1" are checked and "robAck" is not. A 2 checks a whole-value box but not one
    // marked exactlyOne.
    SetCheck(b.name, intRead(b.index) && (b.bit >= 0 ? ((v >> b.bit) & 1) != 0 : b.exactlyOne ? v == 1 : v != 0));
  }
  ShowZcDelay();
  intRead(novar::kToneMap) ? SetTextF("toneMap", "%04X", intOf(novar::kToneMap)) : unread("toneMap");
  if (intRead(novar::kHeaderTx)) {
    const HeaderTx header = HeaderTxOf(intOf(novar::kHeaderTx));
    Get<ui::ListBox>("hdrModulation").SetCurSel(header.modulation);
    Get<ui::ListBox>("hdrRepetition").SetCurSel(header.repetition);
  } else {
    unread("hdrModulation");
    unread("hdrRepetition");
  }
  for (const FloatEdit& f : kFloatEdits) {
    if (!image_.Filled(kFloat, f.index)) {
      unread(f.name);
      continue;
    }
    const float v = FloatOf(image_.Get(kFloat, f.index));
    switch (f.form) {
      case FloatForm::Plain:
        SetTextF(f.name, "%1.3f", v);
        break;
      case FloatForm::Full:
        SetTextF(f.name, "%f", v);
        break;
      case FloatForm::Ppm:
        SetTextF(f.name, "%1.3f", v / kPpm);
        break;
    }
  }
  if (!image_.Filled(kFloat, novar::kCwRatio)) {
    unread("cwCurrent");
    unread("cwNew");
    Get<ui::RangeControl>("cwSlider").SetPos(0);
    cw_as_read_ = false;
  } else {
    const float cw = FloatOf(image_.Get(kFloat, novar::kCwRatio));
    const bool finite = std::isfinite(cw);
    SetText("cwCurrent", finite ? Percent(cw) : "N/A");
    SetText("cwNew", finite ? Percent(cw) : "N/A");
    // The clamp keeps the position on the slider: 0.5 gives 4, and 1.5 would give 12 but is held
    // at 8. Testing for finite first matters, as converting a NaN to int is undefined.
    const double steps = finite ? std::clamp(static_cast<double>(cw) * kCwSteps, 0.0, double{kCwSteps}) : 0.0;
    Get<ui::RangeControl>("cwSlider").SetPos(static_cast<int>(steps));
    // NaN and infinity have no slider position. While this is true GatherParams leaves the item's
    // bits as read; moving the slider clears it.
    cw_as_read_ = !finite;
  }
  ShowStartup();
  // Runs after the lists are set, because the gate of the repetition looks at the modulation now
  // selected.
  GateFields();
}

void CDlg_PHYCfg_Novar::GateFields() {
  const bool expert = context_.userLevel == kExpertLevel;
  const auto intRead = [this](uint16_t k) { return image_.Filled(kInt, k); };
  for (const IntEdit& e : kIntEdits) GateField(Ctl(e.name), intRead(e.index), !e.expert || expert);
  for (const IntEdit& e : kSamplingEdits) GateField(Ctl(e.name), intRead(e.index));
  for (const IntBox& b : kIntBoxes) GateField(Ctl(b.name), intRead(b.index));
  // "N/A" is no number of degrees: nothing typed there could become int 27.
  GateField(Ctl("zcDelay"), intRead(novar::kZcDelay) && intRead(novar::kNoisePeriod), ShownZcDegrees().has_value());
  GateField(Ctl("toneMap"), intRead(novar::kToneMap));
  GateField(Ctl("hdrModulation"), intRead(novar::kHeaderTx));
  // "Default" writes the whole word as 0, so a repetition chosen beside it would have no effect.
  GateField(Ctl("hdrRepetition"), intRead(novar::kHeaderTx),
            Get<ui::ListBox>("hdrModulation").CurSel() != kDefault);
  for (const FloatEdit& f : kFloatEdits) GateField(Ctl(f.name), image_.Filled(kFloat, f.index), !f.expert || expert);
  GateField(Ctl("cwSlider"), image_.Filled(kFloat, novar::kCwRatio));
  GateField(Ctl("startModulation"), image_.Filled(kTableMain, flag::kNovarCoherent));
}

// Empty both for unread items and for a period of 0. ShowZcDelay tells the two apart, with an
// empty field for the first and "N/A" for the second.
std::optional<uint64_t> CDlg_PHYCfg_Novar::ShownZcDegrees() const {
  if (!image_.Filled(kInt, novar::kZcDelay) || !image_.Filled(kInt, novar::kNoisePeriod)) return std::nullopt;
  return ZcDelayDegrees(image_.Get(kInt, novar::kZcDelay), image_.Get(kInt, novar::kNoisePeriod));
}

void CDlg_PHYCfg_Novar::ShowZcDelay() {
  if (const auto degrees = ShownZcDegrees()) {
    SetTextF("zcDelay", "%llu", static_cast<unsigned long long>(*degrees));
  } else if (image_.Filled(kInt, novar::kZcDelay) && image_.Filled(kInt, novar::kNoisePeriod)) {
    SetText("zcDelay", "N/A");
  } else {
    ui::ShowUnread(Ctl("zcDelay"));
  }
  if (image_.Filled(kInt, novar::kZcDelay)) {
    SetTextF("zcRaw", "(%u)", image_.Get(kInt, novar::kZcDelay));
  } else {
    ui::ShowUnread(Ctl("zcRaw"));
  }
}

void CDlg_PHYCfg_Novar::ShowStartup() {
  if (!region_) {
    SetText("region", "N/A");
  } else {
    // Stored from 0 and shown from 1: 0..2 appear as 1..3, and larger values as "N/A".
    SetText("region", *region_ <= 2 ? std::to_string(*region_ + 1) : "N/A");
  }
  if (!band_) {
    SetText("band", "N/A");
  } else {
    SetText("band", *band_ == novar::kCaBand ? "CA" : "FCC");
  }
  const auto choose = [this](const char* name, uint8_t table, uint16_t index) {
    if (!image_.Filled(table, index)) {
      ui::ShowUnread(Ctl(name));
      return;
    }
    Get<ui::ListBox>(name).SetCurSel(image_.Get(table, index) != 0 ? 1 : 0);
  };
  choose("interleaver", kTableMain, flag::kNovarInterleaver);
  choose("startModulation", kTableMain, flag::kNovarCoherent);
  choose("mains", kInt, novar::kMains);
}

void CDlg_PHYCfg_Novar::OnSlider() {
  cw_as_read_ = false;
  // Position 3 of 8 shows "37.5%".
  SetText("cwNew", Percent(static_cast<double>(Get<ui::RangeControl>("cwSlider").Pos()) / kCwSteps));
}

void CDlg_PHYCfg_Novar::OnHeaderModulationChange() { GateFields(); }

// Returns false at the first entry refused, having changed nothing but the caller's copy. The
// noise period has to be gathered before the delay, which is computed from it.
bool CDlg_PHYCfg_Novar::GatherParams(ParamImage& out) {
  constexpr uint64_t kU32Max = 0xFFFFFFFFu;
  for (std::span<const IntEdit> edits : {std::span<const IntEdit>(kIntEdits), std::span<const IntEdit>(kSamplingEdits)}) {
    for (const IntEdit& e : edits) {
      const auto v = ui::GatherUnsigned(ui_, *this, e.name, 0, kU32Max);
      if (!v) return false;
      out.Set(kInt, e.index, static_cast<uint32_t>(*v));
    }
  }
  // Bit boxes start from 0: the other bits of their word are written 0.
  for (const IntBox& b : kIntBoxes) {
    if (b.bit >= 0) out.Set(kInt, b.index, 0);
  }
  // Needs the clearing loop finished first: clearing here would wipe a bit set by an earlier box
  // of the same word. Both zero-crossing boxes on give 0 | 1 | 2 = 3.
  for (const IntBox& b : kIntBoxes) {
    const bool on = IsChecked(b.name);
    if (b.bit < 0) {
      out.Set(kInt, b.index, on ? 1 : 0);
    } else if (on) {
      out.Set(kInt, b.index, out.Get(kInt, b.index) | 1u << b.bit);
    }
  }
  // Degrees need the noise period as now typed. A field that shows none
  // takes no input: int 27 goes back as read.
  if (const auto shown = ShownZcDegrees()) {
    // Every number of degrees whose int 27 fits 32 bits.
    const auto maxDegrees = [](uint32_t period) { return ((kU32Max + 1) * 360 - 1) / period; };
    const uint32_t period = out.Get(kInt, novar::kNoisePeriod);
    const uint32_t readPeriod = image_.Get(kInt, novar::kNoisePeriod);
    // A typed period of 0 cannot serve as divisor, so the period as read gives the limit; it is
    // not 0, or no degrees would be shown. For a period of 360 the limit is 4294967295 degrees,
    // which gives exactly that number as int 27.
    const auto degrees = ui::GatherUnsigned(ui_, *this, "zcDelay", 0, maxDegrees(period != 0 ? period : readPeriod));
    if (!degrees) return false;
    if (period != 0) {
      out.Set(kInt, novar::kZcDelay, ZcDelayFromDegrees(*degrees, period));
    } else if (*degrees != *shown) {
      // A noise period of 0 turns no degrees into int 27: only the degrees
      // as read may stay, and go back as read.
      ui_.MessageBox(kZcDelayWithoutPeriod, "Error", ui::MsgIcon::Error);
      return false;
    }
  }
  const auto typedToneMap = ui::GatherHex(ui_, *this, "toneMap", 0, kU32Max);
  if (!typedToneMap) return false;
  auto toneMap = static_cast<uint32_t>(*typedToneMap);
  // The band is the one read with the image, judged by its low byte. For the CA band a typed FFFF
  // becomes FFC0, and bits above the sixteenth are cleared as well.
  if ((out.Get(kInt, novar::kBand) & 0xFF) == novar::kCaBand) toneMap &= novar::kCaToneMask;
  out.Set(kInt, novar::kToneMap, toneMap);
  out.Set(kInt, novar::kHeaderTx,
          HeaderTxValue(Get<ui::ListBox>("hdrModulation").CurSel(), Get<ui::ListBox>("hdrRepetition").CurSel(),
                        out.Get(kInt, novar::kHeaderTx)));
  for (const FloatEdit& f : kFloatEdits) {
    // The limits keep the later narrowing to float within its range.
    const auto v = ui::GatherDecimal(ui_, *this, f.name, -FLT_MAX, FLT_MAX);
    if (!v) return false;
    const double value = f.form == FloatForm::Ppm ? *v * kPpm : *v;
    out.Set(kFloat, f.index, BitsOf(static_cast<float>(value)));
  }
  const int startModulation = Get<ui::ListBox>("startModulation").CurSel();
  // The list position is itself the flag value, 0 for "Differential" and 1 for "Coherent"; with
  // nothing selected the flag stays as read.
  if (startModulation >= 0) out.Set(kTableMain, flag::kNovarCoherent, static_cast<uint32_t>(startModulation));
  if (!cw_as_read_) {
    const int position = Get<ui::RangeControl>("cwSlider").Pos();
    // Eighths are exact in a float: position 3 is stored as 0.375.
    out.Set(kFloat, novar::kCwRatio, BitsOf(static_cast<float>(position) / kCwSteps));
  }
  // Placed after the last check, so a refused entry leaves both displays unchanged.
  SetText("cwCurrent", Text("cwNew"));
  SetTextF("zcRaw", "(%u)", out.Get(kInt, novar::kZcDelay));
  return true;
}

}  // namespace cfg
