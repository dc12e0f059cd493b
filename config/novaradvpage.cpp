/*
 * Shows and edits one tone mask record at a time, chosen by rate, beside two flags, a read-only
 * monitor and buttons that load a band image from a file. The base class's read chain brings
 * records, flags and monitor words into one ParamImage; AfterShow unpacks the current record from
 * it, and GatherExtra packs the controls back into the image to be sent. The current rate is
 * reached through rate_, which points either at a word supplied by the context or at the page's
 * own. A band load runs outside those chains, as a job with its own work and closing steps.
 */
#include "config/novaradvpage.h"

#include <bit>
#include <cfloat>
#include <cstdio>

#include "config/bandimage.h"
#include "config/fieldgate.h"
#include "link/hcmd.h"
#include "platform/threadstop.h"
#include "ui/valuex.h"

namespace cfg {

namespace {

using namespace ui::lay;
using ui::LayoutNode;

constexpr int kRateMax = kToneMaskRecords - 1;
// Indexed by monitor box. A box of weight 0 scores 0 whatever it holds, so it cannot beat a
// weighted box that has a bit set.
constexpr int kMonitorWeights[kMonitorBoxes] = {0, 64, 0, 0, 0, 32, 0, 16, 8, 4, 2};
constexpr int kMonitorColumns = 5;
constexpr const char* kMarker = " <==";

// Record byte fields: flags, SNR threshold (bytes 4..7), three counts.
constexpr uint32_t kFlagBits = 0x07;  // enable, use average, virtual
struct RecordBox {
  const char* name;
  const char* caption;
  int bit;
};
// Bits 0 to 2 together make kFlagBits, 0x07. A further box needs its bit added there too, or
// GatherExtra could set the bit but never clear it.
constexpr RecordBox kRecordBoxes[] = {
    {"enable", "Enable", 0}, {"useAverage", "Use Average", 1}, {"virtual", "Virtual", 2}};
struct RecordByte {
  const char* name;
  const char* label;
  int byte;
};
// With the flags in byte 0 and the threshold in 4 to 7, bytes 1 to 3 and 11 have no control;
// GatherExtra leaves them as the image holds them.
constexpr RecordByte kRecordBytes[] = {
    {"points", "# Points Threshold", 8}, {"downRate", "Down Rate", 9}, {"upRate", "Up Rate", 10}};
constexpr int kSnrByte = 4;

struct BandButton {
  const char* name;
  const char* caption;
  uint8_t band;
};
constexpr BandButton kBandButtons[] = {
    {"loadFcc", "Load Default - FCC", band::kFcc},
    {"loadCa", "Load Default -CA", band::kCenelecA},
};

std::string MonitorName(int k) { return "mon" + std::to_string(k); }

// Records lie back to back: with six words each, word 3 of rate 2 is 2 * 6 + 3 = 15 words after
// kToneMaskFirst.
uint16_t RecordIndex(uint32_t rate, int word) {
  return static_cast<uint16_t>(kToneMaskFirst + kToneMaskWords * rate + word);
}

// Byte `b` of a record as the image holds it (six words).
uint8_t RecordByteOf(const ParamImage& image, uint32_t rate, int b) {
  // The even byte is the low half of its word: byte 5 is the high half of word 2.
  const uint32_t word = image.Get(kTableToneMask, RecordIndex(rate, b / 2));
  return static_cast<uint8_t>(b % 2 == 0 ? word : word >> 8);
}
// Replaces one half and keeps the other: in 0x1234, writing 0xAB to the odd byte gives 0xAB34, to
// the even byte 0x12AB.
void SetRecordByte(ParamImage& image, uint32_t rate, int b, uint8_t value) {
  const uint16_t index = RecordIndex(rate, b / 2);
  uint32_t word = image.Get(kTableToneMask, index);
  word = b % 2 == 0 ? (word & 0xFF00) | value : (word & 0x00FF) | uint32_t{value} << 8;
  image.Set(kTableToneMask, index, word);
}

ui::FormSpec NovarAdvancedForm() {
  LayoutNode record = Grid(2, {Text("Rate"), Spin("rate").Width(6)});
  for (const RecordBox& b : kRecordBoxes) {
    record.children.push_back(Check(b.name, b.caption));
    // An empty cell fills the second column, so that the next caption starts in the first.
    record.children.push_back(Text(""));
  }
  record.children.push_back(Text("SNR Threshold"));
  record.children.push_back(Edit("snr").Width(12).FixedPitch());
  for (const RecordByte& r : kRecordBytes) {
    record.children.push_back(Text(r.label));
    record.children.push_back(Edit(r.name).Width(5).FixedPitch());
  }
  LayoutNode monitor = Grid(kMonitorColumns, {});
  for (int k = 0; k < kMonitorBoxes; ++k) {
    monitor.children.push_back(Edit(MonitorName(k)).ReadOnly().Width(10).FixedPitch());
  }
  LayoutNode bands = Col({});
  for (const BandButton& b : kBandButtons) bands.children.push_back(Button(b.name, b.caption));
  return {"Advanced Configuration",
          Col({Row({Col({Group("Tone Masking Config", record),
                         Group("Additional Parameters",
                               Col({Check("legacy", "Legacy Mode"), Check("rxQuality", "Rx Quality Bytes")})),
                         Stretch()}),
                    Col({Group("Tone Masking Monitor", monitor), Group("Load Band", bands), Stretch()})}),
               Row({Text("", "status").Width(30).Grow(1), Button("get", "Get"),
                    Button("set", "Set").Styled(ui::kDefaultButton)}),
               Stretch()})};
}

}  // namespace

PageSpec NovarAdvancedPageSpec() {
  PageSpec spec;
  spec.form = NovarAdvancedForm();
  for (uint16_t r = 0; r < kToneMaskRecords; ++r) {
    spec.reads.push_back(Range(kTableToneMask, RecordIndex(r, 0), kToneMaskWords));
  }
  for (uint16_t block : kFlagBlocks) spec.reads.push_back(Range(kTableMain, block, kFlagBlockItems));
  // Copied before the monitor ranges are appended, which keeps those out of the write chain.
  // Moving this line below the loop would make the page write the monitor words.
  spec.writes = spec.reads;  // the records and the flag blocks
  for (uint16_t k = 0; k < kMonitorValues; ++k) {
    spec.reads.push_back(Range(kTableNovarInt, static_cast<uint16_t>(kMonitorFirst + k), 1));
  }
  spec.commit = commit::kNovarAdvanced;
  spec.thenCommit = commit::kConfig;
  // The record's controls are not listed as fields because the words behind them change with the
  // rate; ShowRecord and GatherExtra handle them instead.
  spec.fields.push_back({"legacy", FieldKind::Flag, kTableMain, flag::kNovarLegacy});
  spec.fields.push_back({"rxQuality", FieldKind::Flag, kTableMain, flag::kNovarRxQuality});
  return spec;
}

// Scores each box by its weight times the number of bits set in its 16-bit half and returns the
// index of the best. Two boxes share a word, the even one taking the low half: 0x00030000 in
// values[0] gives box 1 the value 3, two bits, and a score of 64 * 2 = 128.
int MarkedMonitorBox(const std::array<uint32_t, kMonitorValues>& values) {
  int marked = 0;
  uint32_t best = 0;
  for (int k = 0; k < kMonitorBoxes; ++k) {
    const uint32_t value = values[static_cast<std::size_t>(k / 2)];
    const uint16_t half = static_cast<uint16_t>(k % 2 == 0 ? value : value >> 16);
    const uint32_t score = static_cast<uint32_t>(kMonitorWeights[k]) * static_cast<uint32_t>(std::popcount(half));
    // On a tie the later box wins: four bits in box 5 also score 32 * 4 = 128 and displace box 1.
    // When every score is 0, the last box is marked.
    if (score >= best) {
      best = score;
      marked = k;
    }
  }
  return marked;
}

// A rate supplied by the context is used in place, so changes made here are seen by its owner, and
// it must outlive the page.
CDlg_AdvCfg_Novar::CDlg_AdvCfg_Novar(ui::Ui& ui, const PageContext& context)
    : ParamPage(ui, NovarAdvancedPageSpec(), context),
      rate_(context.novarRate != nullptr ? context.novarRate : &own_rate_) {
  On("rate", ui::Event::Changed, [this] { OnRateSpin(); });
  for (const BandButton& b : kBandButtons) {
    On(b.name, ui::Event::Clicked, [this, band = b.band] { LoadBandImage(band); });
  }
}

// Joined here while this class's members still exist; the base destructor runs after they are
// gone, and job closures hold this.
CDlg_AdvCfg_Novar::~CDlg_AdvCfg_Novar() { JoinWorker(); }

void CDlg_AdvCfg_Novar::EnableOwnButtons(bool enabled) {
  for (const BandButton& b : kBandButtons) Enable(b.name, enabled);
}

void CDlg_AdvCfg_Novar::OnInitDialog() {
  // The rate may come from outside the page; one past the last record would index words beyond the
  // tone mask records.
  if (*rate_ > static_cast<uint32_t>(kRateMax)) *rate_ = 0;
  Get<ui::RangeControl>("rate").SetRange(0, kRateMax);
  // Raised after the range is set, so that OnRateSpin ignores a change event before that, and
  // ahead of the base call, so that whatever it triggers finds the page ready.
  ready_ = true;
  ParamPage::OnInitDialog();
}

void CDlg_AdvCfg_Novar::AfterShow() {
  Get<ui::RangeControl>("rate").SetPos(static_cast<int>(*rate_));
  ShowRecord();
  ShowMonitor();
}

void CDlg_AdvCfg_Novar::ShowRecord() {
  const ParamImage& image = Image();
  bool read = true;
  // One missing word closes the whole record: the threshold alone spans words 2 and 3, and a part
  // of it would give a wrong number.
  for (int w = 0; w < kToneMaskWords; ++w) read = read && image.Filled(kTableToneMask, RecordIndex(*rate_, w));
  // A record the last read did not return shows nothing and takes no input.
  for (const RecordBox& b : kRecordBoxes) GateField(Ctl(b.name), read);
  GateField(Ctl("snr"), read);
  for (const RecordByte& r : kRecordBytes) GateField(Ctl(r.name), read);
  if (!read) return;
  const uint8_t flags = RecordByteOf(image, *rate_, 0);
  for (const RecordBox& b : kRecordBoxes) SetCheck(b.name, (flags >> b.bit & 1) != 0);
  // The lowest byte comes first: 00 00 80 3F makes 0x3F800000, which shows as 1.000000.
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= uint32_t{RecordByteOf(image, *rate_, kSnrByte + i)} << (8 * i);
  SetTextF("snr", "%f", std::bit_cast<float>(bits));
  for (const RecordByte& r : kRecordBytes) SetTextF(r.name, "%u", unsigned{RecordByteOf(image, *rate_, r.byte)});
}

void CDlg_AdvCfg_Novar::ShowMonitor() {
  std::array<uint32_t, kMonitorValues> values{};
  for (uint16_t i = 0; i < kMonitorValues; ++i) {
    values[i] = Image().Get(kTableNovarInt, static_cast<uint16_t>(kMonitorFirst + i));
  }
  const int marked = MarkedMonitorBox(values);
  for (int k = 0; k < kMonitorBoxes; ++k) {
    // A box whose word was not read stays blank and gets no marker, even if it is the marked one.
    if (!Image().Filled(kTableNovarInt, static_cast<uint16_t>(kMonitorFirst + k / 2))) {
      SetText(MonitorName(k), "");
      continue;
    }
    const uint32_t value = values[static_cast<std::size_t>(k / 2)];
    char text[16];
    // The word 0x00120034 shows as 34 in the even box and 12 in the odd one, without leading
    // zeros.
    std::snprintf(text, sizeof text, "%x", k % 2 == 0 ? value & 0xFFFF : value >> 16);
    SetText(MonitorName(k), std::string(text) + (k == marked ? kMarker : ""));
  }
}

void CDlg_AdvCfg_Novar::OnRateSpin() {
  if (!ready_) return;
  *rate_ = static_cast<uint32_t>(Get<ui::RangeControl>("rate").Pos());
  // The controls are refilled from the image, so values typed for the former rate and not yet sent
  // are lost from view.
  ShowRecord();
}

// Packs the controls into the record of the current rate and leaves other records in out alone.
// Each number is checked before the first byte is written, so a refused entry returns false with
// out unchanged.
bool CDlg_AdvCfg_Novar::GatherExtra(ParamImage& out) {
  if (!ready_) return true;
  const uint32_t rate = *rate_;
  // The bounds keep the value within what the narrowing to float further down can hold.
  const auto snr = ui::GatherDecimal(Gui(), *this, "snr", -FLT_MAX, FLT_MAX);
  if (!snr) return false;
  uint8_t counts[std::size(kRecordBytes)];
  for (std::size_t i = 0; i < std::size(kRecordBytes); ++i) {
    const auto v = ui::GatherUnsigned(Gui(), *this, kRecordBytes[i].name, 0, 0xFF);
    if (!v) return false;
    counts[i] = static_cast<uint8_t>(*v);
  }
  // Bits outside the three boxes are kept: a stored 0xA5 with just Use Average ticked becomes 0xA0
  // | 2 = 0xA2.
  uint8_t flags = static_cast<uint8_t>(RecordByteOf(out, rate, 0) & ~kFlagBits);
  for (const RecordBox& b : kRecordBoxes) {
    if (IsChecked(b.name)) flags = static_cast<uint8_t>(flags | 1u << b.bit);
  }
  SetRecordByte(out, rate, 0, flags);
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(*snr));
  for (int i = 0; i < 4; ++i) SetRecordByte(out, rate, kSnrByte + i, static_cast<uint8_t>(bits >> (8 * i)));
  for (std::size_t i = 0; i < std::size(kRecordBytes); ++i) SetRecordByte(out, rate, kRecordBytes[i].byte, counts[i]);
  return true;
}

void CDlg_AdvCfg_Novar::LoadBandImage(uint8_t band) {
  HCmd* link = Context().link;
  if (link == nullptr || Busy()) return;
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Open;
  request.defaultName = "*.bin";
  request.filter = "Config files (*.bin)|*.bin||";
  const auto path = Gui().FileDialog(request);
  if (!path) return;  // nothing is sent
  std::string error;
  // The file is read before any command goes out, so an unreadable one leaves the modem's band as
  // it was.
  auto image = ReadBandImageFile(*path, error);
  if (!image) {
    SetText("status", "Error Setting Band ...");
    Gui().MessageBox(error, "File", ui::MsgIcon::Error);
    return;
  }
  ClearFailure();
  uint32_t* restart = Context().restartNeeded;
  // Shared by two closures: work stores the result, ended reads it after this function has
  // returned.
  auto ok = std::make_shared<bool>(false);
  OwnJob job;
  job.write = true;  // table 12 is none of this page's words; the other pages read again
  job.starts = [this, restart] {
    // The band command is the first write: the modem restarts once the
    // sheet has closed, whatever part of the change reached it.
    if (restart != nullptr) *restart = 1;
    SetStatus("Setting Band ...");
    return true;
  };
  // The image is written only if the band command ended as Done. It is moved into the closure,
  // because the local one is gone by the time the job runs.
  job.work = [link, band, ok, image = std::move(*image)](std::stop_token stop) {
    *ok = link->ParamControl(control::kSetBand, band) == CmdStatus::Done && WriteBandImage(*link, image, stop);
  };
  // A read that follows (the page's own read had failed) puts its result
  // after the band's.
  job.ended = [this, ok] {
    if (*ok) {
      Succeed("Done Setting Band ...");
    } else {
      Fail("Error Setting Band ...");
    }
  };
  RunOwnJob(std::move(job));
}

}  // namespace cfg
