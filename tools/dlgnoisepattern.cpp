/*
 * Reads a noise pattern and channel estimate from the modem, draws them as a noise map and an SNR
 * map, and writes the results to files. A read runs on the window's worker, which takes the modem
 * offline, fills a shared result and brings the modem back online; OnReadDone then copies that
 * result into the window's fields on the GUI thread. Update derives the SNR map from those fields
 * and the tone map text, so it needs a drawn noise map first. Save All hands its worker job copies
 * of the fields. Initialize must supply the command layer before a read can start, and FreeRows
 * stops the worker before it drops these pointers.
 */
#include "tools/dlgnoisepattern.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "link/hcmd.h"
#include "link/irec.h"
#include "platform/filereplace.h"
#include "platform/settings.h"
#include "tools/noisepattern_form.h"
#include "ui/valuex.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kTable13 = 13;
constexpr uint8_t kTable14 = 14;
// Item numbers within table 13, as passed to GetParam.
constexpr uint16_t kCarriersItem = 2;
constexpr uint16_t kFirstCarrierItem = 3;
constexpr uint16_t kSamplesItem = 19;
constexpr uint16_t kBandItem = 20;
constexpr uint16_t kSubBandsItem = 23;
constexpr uint16_t kRegionItem = 25;
constexpr uint16_t kHeaderToneMapItem = 29;
// Room for one time slot: a 4-byte float per carrier. The channel estimate below takes 8 bytes per
// carrier, a real and an imaginary float.
constexpr std::size_t kRowBytes = noise::kMaxCarriers * 4;
constexpr std::size_t kChannelBytes = noise::kMaxCarriers * 8;
constexpr uint32_t kRxReader = 1;
// Compared with the low four bits of a record's packetType only.
constexpr uint8_t kBadPacketType = 5;

// The bytes arrive lowest first, so 00 00 80 3F gives 0x3F800000, which is 1.0. The top byte is
// widened to unsigned before its shift, since a value of 0x80 or more would run into the sign bit
// of an int. The copy through memcpy reinterprets the bits without breaking the aliasing rules.
float FloatAt(const uint8_t* p) {
  const uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Any code without a case of its own reads as a refusal, so the status line always has a text.
const char* OnlineText(uint8_t result) {
  switch (result) {
    case HCmd::kOnlineDone: return "modem back online";
    case HCmd::kOnlineNoResponse: return "modem not back online: no response";
    case HCmd::kOnlineBandNotSet: return "modem not back online: band not set";
    case HCmd::kOnlineBadBand: return "modem not back online: invalid band";
    default: return "modem not back online: refused";
  }
}

// Writes a whole file; empty, or "<path>: <reason>".
std::string WriteWhole(const fs::path& path, std::string_view bytes) {
  const FileReplaceResult result = ReplaceFile(path.string(), bytes);
  return result.ok() ? std::string() : FileWriteError(path.string(), result);
}

}  // namespace

// What the read worker hands to the GUI thread.
struct DlgNoisePattern::ReadResult {
  // The defaults describe a read that achieved nothing, so a step that is skipped needs no
  // clean-up. The worker fills the object, and the GUI thread reads it once the job is done.
  bool offline = false;
  bool paramsOk = false;
  std::string error;
  noise::Params params;
  noise::Geometry geometry;
  // One row per time slot: slot s, carrier j is at s * carriers + j. With 72 carriers, slot 2 and
  // carrier 5 are at 149.
  std::vector<float> noise;    // scaled
  bool allSlots = false;
  bool infoOk = false;
  std::vector<float> channel;  // magnitudes
  uint8_t online = HCmd::kOnlineNoResponse;
};

// What Save All writes, copied on the GUI thread.
struct DlgNoisePattern::SaveInput {
  // With its own copies the save job never reads the window's fields, which the GUI thread may
  // change meanwhile.
  fs::path folder;
  noise::Pattern pattern;
  noise::Range noise, snr;
  std::vector<ui::COLORREF> noisePixels, snrPixels;
  uint8_t band = 0, region = 0;
};

DlgNoisePattern::DlgNoisePattern(ui::Ui& ui, SettingsStore* settings, uint32_t paramMs)
    : Form(tools::NoisePatternForm()), ui_(ui), settings_(settings), param_ms_(paramMs), worker_(ui) {
  Bind<DlgNoisePattern>({{"read", ui::Event::Clicked, &DlgNoisePattern::OnRead},
                         {"update", ui::Event::Clicked, &DlgNoisePattern::OnUpdate},
                         {"noisemap", ui::Event::MouseMove, &DlgNoisePattern::OnMouseNoise},
                         {"snrmap", ui::Event::MouseMove, &DlgNoisePattern::OnMouseSnr},
                         {"savenoise", ui::Event::Clicked, &DlgNoisePattern::OnSaveNoise},
                         {"savechannel", ui::Event::Clicked, &DlgNoisePattern::OnSaveChannel},
                         {"saveall", ui::Event::Clicked, &DlgNoisePattern::OnSaveAll}});
}

// The read job and the completion callbacks capture this, so the worker has to stop before any
// member is destroyed.
DlgNoisePattern::~DlgNoisePattern() { worker_.Stop(); }

// Band and region count as read only when both arrive; if either fails, both go back to 0 and
// band_read_ stays false. Without a command layer the packet hook is still set, but the window is
// not initialized and Read stays disabled.
void DlgNoisePattern::Initialize(HCmd* cmd, HCfg* cfg, IRec* rec) {
  (void)cfg;
  uint32_t band = 0, region = 0;
  const bool read = cmd != nullptr && cmd->GetParam(kTable13, kBandItem, &band, 1, param_ms_, 0, kParamTries) == 1 &&
                    cmd->GetParam(kTable13, kRegionItem, &region, 1, param_ms_, 0, kParamTries) == 1;
  if (!read) band = region = 0;  // read again by the next Read Pattern
  band_.store(static_cast<uint8_t>(band));
  region_.store(static_cast<uint8_t>(region));
  band_read_.store(read);
  // The full tone map holds until PacketHook stores that of a received packet.
  tone_map_.store(noise::FullToneMap(static_cast<uint8_t>(band)));
  cmd_.store(cmd);
  rec_.store(rec);
  if (rec != nullptr) rec->SetNoiseHook(this, &DlgNoisePattern::PacketHook);
  // Set after cmd_ and rec_, so whoever sees the window initialized also finds the pointers in
  // place.
  initialized_.store(cmd != nullptr);
  // The condition is evaluated when the post runs, not here, so a read started in between keeps
  // the button disabled.
  worker_.Post([this] { Enable("read", IsInitialized() && !Busy()); });
}

// The order matters: the worker stops first, because a running job holds the raw command and
// record pointers. The exchange hands out the record pointer once, so a second call does not touch
// the hook again.
void DlgNoisePattern::FreeRows() {
  worker_.Stop();
  if (IRec* rec = rec_.exchange(nullptr)) rec->SetNoiseHook(nullptr, nullptr);
  initialized_.store(false);
  cmd_.store(nullptr);
  pattern_ = {};
  snr_ = {};
  noise_pixels_.clear();
  snr_pixels_.clear();
  drawn_ = snr_drawn_ = false;
  Enable("read", false);
  EnableSaving(false);
  Enable("update", false);
}

void DlgNoisePattern::PacketHook(void* ctx, const RxPacketRecord* record) {
  // Keeps just the low 16 bits of the packet's tone map, so 0x0001003F is stored as 0x003F. The
  // next finished read shows it; a map already drawn does not change.
  if (ctx != nullptr && record != nullptr) {
    static_cast<DlgNoisePattern*>(ctx)->tone_map_.store(static_cast<uint16_t>(record->toneMap));
  }
}

void DlgNoisePattern::OnInitDialog() {
  Enable("read", IsInitialized() && !Busy());
  Get<ui::ImageControl>("noiselegend").SetPixels(noise::kLegendWidth, noise::kLegendHeight, noise::DrawLegend());
  Get<ui::ImageControl>("snrlegend").SetPixels(noise::kLegendWidth, noise::kLegendHeight, noise::DrawLegend());
}

void DlgNoisePattern::SetStatus(const std::string& text) { SetText("status", text); }

void DlgNoisePattern::EnableSaving(bool enabled) { EnableAll({"savenoise", "savechannel", "saveall"}, enabled); }

// ---------------------------------------------------------------- read

void DlgNoisePattern::OnRead() {
  // The pointer is taken once here and captured, so the whole job talks to the same command layer.
  HCmd* cmd = cmd_.load();
  if (!IsInitialized() || cmd == nullptr || Busy()) return;
  Enable("read", false);
  EnableSaving(false);
  SetStatus("Reading Pattern...");
  Get<ui::RangeControl>("progress").SetPos(0);
  const bool bandRead = band_read_.load();
  auto result = std::make_shared<ReadResult>();
  worker_.Start(
      [this, cmd, bandRead, result](std::stop_token stop) {
        ReadResult& r = *result;
        // Start from the stored values, which stay in force when the two items are not read again.
        uint32_t band = band_.load(), region = region_.load();
        r.offline = cmd->GoOffline() == CmdStatus::Done;
        if (r.offline) {
          // Band and region first when the set-up could not read them.
          struct Item {
            uint16_t index;
            // Points at a local or into the shared result, both of which outlive the loop below.
            uint32_t* out;
          } items[] = {{kBandItem, &band},
                       {kRegionItem, &region},
                       {kCarriersItem, &r.params.carriers},
                       {kHeaderToneMapItem, &r.params.headerToneMap},
                       {kSubBandsItem, &r.params.subBands},
                       {kSamplesItem, &r.params.samplesPerPeriod},
                       {kFirstCarrierItem, &r.params.firstCarrier}};
          r.paramsOk = true;
          // With band and region already known, the first two entries are skipped and five items
          // are read, otherwise seven. The first failure ends the loop, and its item number goes
          // into the error.
          for (const Item& item : std::span(items).subspan(bandRead ? 2 : 0)) {
            if (cmd->GetParam(kTable13, item.index, item.out, 1, param_ms_, 0, kParamTries) != 1) {
              r.error = "table 13 item " + std::to_string(item.index) + " could not be read";
              r.paramsOk = false;
              break;
            }
          }
          r.params.band = static_cast<uint8_t>(band);
          r.params.region = static_cast<uint8_t>(region);
          // Published only after all seven items were read. If a later item fails, the next read
          // asks for band and region again.
          if (r.paramsOk && !bandRead) {
            band_.store(r.params.band);
            region_.store(r.params.region);
            band_read_.store(true);
          }
          if (r.paramsOk) {
            // Parameters that give no usable geometry count as a failed read, with the reason left
            // in r.error.
            if (const auto g = noise::GeometryOf(r.params, &r.error)) {
              r.geometry = *g;
            } else {
              r.paramsOk = false;
            }
          }
        }
        if (r.paramsOk) {
          const noise::Geometry& g = r.geometry;
          const float scale = noise::NoiseScale(r.params.band);
          // A slot that is not read stays "not a number": grey, never 0.
          r.noise.assign(static_cast<std::size_t>(g.timeSlots) * g.carriers, std::numeric_limits<float>::quiet_NaN());
          std::vector<uint8_t> row(kRowBytes);
          r.allSlots = true;
          // A stop request is looked at between slots, so a slot under way is finished first.
          for (int s = 0; s < g.timeSlots && !stop.stop_requested(); ++s) {
            uint16_t length = 0;
            // A short answer fails like a refused one: 72 carriers need at least 288 bytes. The
            // slots read before it are kept and still drawn.
            if (!cmd->ReadNoisePattern(static_cast<uint8_t>(s), row, &length) ||
                length < static_cast<std::size_t>(g.carriers) * 4) {
              r.allSlots = false;
              r.error = "time slot " + std::to_string(s) + " could not be read";
              break;
            }
            for (int j = 0; j < g.carriers; ++j) r.noise[s * g.carriers + j] = FloatAt(&row[j * 4]) / scale;
            // Counts finished slots: with 8 slots the first gives 12 and the last 100.
            const int percent = (s + 1) * 100 / g.timeSlots;
            worker_.PostCoalesced("noise-progress", [this, percent] { Get<ui::RangeControl>("progress").SetPos(percent); });
          }
          // A stop ends the loop without a failed slot, so the flag has to be cleared here;
          // otherwise a partial pattern would pass as complete.
          r.allSlots = r.allSlots && !stop.stop_requested();
          if (r.allSlots) {
            std::vector<uint8_t> info(kChannelBytes);
            uint16_t length = 0;
            // The estimate is asked for only after a complete pattern, and needs 8 bytes per
            // carrier. Its failure leaves paramsOk set, so the noise map is still shown.
            r.infoOk = cmd->ReadNoisePatternInfo(info, &length) && length >= static_cast<std::size_t>(g.carriers) * 8;
            if (r.infoOk) {
              r.channel.resize(g.carriers);
              for (int j = 0; j < g.carriers; ++j) {
                const float re = FloatAt(&info[j * 8]);
                const float im = FloatAt(&info[j * 8 + 4]);
                // The magnitude of the complex value: 3 and 4 give 5. The phase is not kept.
                r.channel[j] = std::sqrt(re * re + im * im);
              }
            } else {
              r.error = "the channel estimate could not be read";
            }
          }
        }
        // Whatever happened, the modem does not stay offline.
        r.online = cmd->GoOnline();
      },
      [this, result] { OnReadDone(*result); });
}

// GUI thread: nothing of an earlier read stays beside a read that failed.
void DlgNoisePattern::ClearPattern() {
  pattern_ = {};
  snr_ = {};
  noise_pixels_.clear();
  snr_pixels_.clear();
  drawn_ = snr_drawn_ = false;
  Enable("update", false);
  for (const char* map : {"noisemap", "snrmap"}) {
    // Resizing to its present size fills the image with grey and leaves the layout as it was.
    auto& image = Get<ui::ImageControl>(map);
    image.Resize(image.Width(), image.Height(), noise::kGrey);
  }
  for (const char* label : {"noisemax", "noisemin", "snrmax", "snrmin", "freqtop", "freqbottom"}) SetText(label, "");
  Get<ui::ListView>("vrms").DeleteAllItems();
}

void DlgNoisePattern::OnReadDone(const ReadResult& r) {
  Enable("read", IsInitialized());
  const std::string online = OnlineText(r.online);
  // Without parameters there is no geometry to draw with, so the window is emptied. A read that
  // failed later goes on below and shows what it has.
  if (!r.offline || !r.paramsOk) {
    const std::string why = r.offline ? r.error : "the modem did not go offline";
    SetStatus("Reading Pattern...Error (" + why + "; " + online + ")");
    ClearPattern();
    return;
  }
  params_ = r.params;
  pattern_.geometry = r.geometry;
  pattern_.noise = r.noise;
  // When the estimate was not read, one zero per carrier keeps the vector at the length the
  // geometry implies.
  pattern_.channel = r.infoOk ? r.channel : std::vector<float>(r.geometry.carriers, 0.0f);
  const noise::Geometry& g = r.geometry;

  // Tone-map simulation: forced on when the header tone map is not the full one.
  const uint16_t header = static_cast<uint16_t>(r.params.headerToneMap);
  // When not forced, the box is enabled but its check mark is left as it was.
  const bool forced = header != noise::FullToneMap(r.params.band);
  if (forced) SetCheck("simulate", true);
  Enable("simulate", !forced);
  // Shows only bits set in both maps: 0x00FF with a header of 0x000F gives 000F. Update reads this
  // field back, so it must be filled before the call below.
  SetTextF("tonemap", "%04X", static_cast<unsigned>(tone_map_.load() & header));

  noise_range_ = noise::NoiseRange(pattern_);
  noise_pixels_ = noise::DrawNoiseMap(pattern_, noise_range_);
  Get<ui::ImageControl>("noisemap").SetPixels(g.Width(), g.Height(), noise_pixels_);
  SetTextF("noisemax", "%1.3f", noise_range_.max);
  SetTextF("noisemin", "%1.3f", noise_range_.min);
  // Must be set before Update, which returns at once while it is false.
  drawn_ = true;

  snr_drawn_ = false;
  if (r.infoOk) {
    Enable("update", true);
    // Any status that Update sets here is overwritten by the outcome of the read further down.
    Update(false);
  } else {
    Enable("update", false);
    snr_ = {};
    // The noise map may have a new size, so the grey image takes that size too.
    Get<ui::ImageControl>("snrmap").Resize(g.Width(), g.Height(), noise::kGrey);
    SetText("snrmax", "");
    SetText("snrmin", "");
  }

  auto& list = Get<ui::ListView>("vrms");
  list.DeleteAllItems();
  for (int s = 0; s < g.timeSlots; ++s) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", s);
    const int row = list.InsertItem(-1, text);
    const double vrms = noise::SlotVrms(pattern_, s);
    // The row stays in the list with its slot number and an empty value, so row numbers still
    // match slots.
    if (std::isnan(vrms)) continue;  // the slot was not read
    std::snprintf(text, sizeof text, "%1.3f", vrms);
    list.SetItemText(row, 1, text);
  }

  // Done also requires the modem to be back online; good data alone is not enough.
  const bool ok = r.allSlots && r.infoOk && r.online == HCmd::kOnlineDone;
  if (ok) {
    SetStatus("Reading Pattern...Done");
  } else {
    // The error text is empty when the read was stopped or when only the return online failed;
    // then the word "read" takes its place.
    SetStatus("Reading Pattern...Error (" + (r.error.empty() ? std::string("read") : r.error) + "; " + online + ")");
  }
  EnableSaving(ok && snr_drawn_);
  // A carrier step is 15625 / d: 3.125 for band 0, 1.5625 otherwise. In band 0, first carrier 33
  // with 72 carriers gives 103 at the top and 328 at the bottom, fractions dropped. The 64-bit
  // product cannot wrap for a 32-bit carrier number.
  const unsigned d = r.params.band == 0 ? 5000 : 10000;
  SetTextF("freqtop", "%u", static_cast<unsigned>(uint64_t{r.params.firstCarrier} * 15625 / d));
  SetTextF("freqbottom", "%u",
           static_cast<unsigned>((uint64_t{r.params.firstCarrier} + r.params.carriers) * 15625 / d));
}

// ---------------------------------------------------------------- SNR map

void DlgNoisePattern::OnUpdate() { Update(true); }

// Returns true only when a new SNR map was drawn. Each failure returns before snr_ and its pixels
// are touched, so an earlier map stays on show.
bool DlgNoisePattern::Update(bool reportErrors) {
  if (!drawn_ || pattern_.channel.empty()) return false;
  const auto value = ui::ReadNumber(Text("tonemap"), {0, 0xFFFF, 16, {}, 4});
  if (!value) {
    if (reportErrors) SetStatus("Tone Map: a hexadecimal number of up to four digits");
    return false;
  }
  // Bits outside the header tone map are dropped: FFFF typed with a header of 003F becomes 003F.
  // The field is rewritten so that it shows the value really used.
  const uint16_t toneMap = static_cast<uint16_t>(*value & params_.headerToneMap);
  SetTextF("tonemap", "%04X", static_cast<unsigned>(toneMap));
  const bool simulate = IsChecked("simulate");
  const auto factor = noise::SimulationFactor(simulate, toneMap, static_cast<int>(params_.subBands));
  // Reported whatever reportErrors says, unlike a text that is not a number.
  if (!factor) {
    SetStatus("Tone Map: the tone map selects no sub band");
    return false;
  }
  snr_ = noise::ComputeSnr(pattern_, static_cast<int>(params_.subBands), toneMap, simulate, *factor);
  snr_pixels_ = noise::DrawSnrMap(pattern_, snr_);
  Get<ui::ImageControl>("snrmap").SetPixels(pattern_.geometry.Width(), pattern_.geometry.Height(), snr_pixels_);
  SetTextF("snrmax", "%1.3f", snr_.range.max);
  SetTextF("snrmin", "%1.3f", snr_.range.min);
  snr_drawn_ = true;
  return true;
}

// ---------------------------------------------------------------- tooltip

void DlgNoisePattern::OnMouseNoise() { ShowTip("noisemap"); }
void DlgNoisePattern::OnMouseSnr() { ShowTip("snrmap"); }

void DlgNoisePattern::ShowTip(const std::string& control) {
  const noise::Geometry& g = pattern_.geometry;
  const ui::Point at = Ctl(control).EventPoint();
  // Negative positions are refused before the division, which rounds towards zero: -1 / 4 is 0 and
  // would pass as the first cell. The cell size checks keep the divisors above zero.
  if (!drawn_ || g.cellWidth <= 0 || g.cellHeight <= 0 || at.x < 0 || at.y < 0) {
    Ctl(control).SetToolTip("");
    return;
  }
  // Time runs across and carriers run down: with cells 6 wide, x = 20 lies in slot 3.
  const int slot = at.x / g.cellWidth;
  const int carrier = at.y / g.cellHeight;
  // The pointer can be on the control but beyond the last cell; the tip is then cleared, so that
  // of the previous cell does not linger.
  if (slot >= g.timeSlots || carrier >= g.carriers) {
    Ctl(control).SetToolTip("");
    return;
  }
  Ctl(control).SetToolTip(noise::CellTip(pattern_, params_, snr_, slot, carrier));
}

// ---------------------------------------------------------------- saving

void DlgNoisePattern::SaveValues(const std::vector<float>& values) {
  // Unlike Save All, the chosen file is written right here on the GUI thread. A cancelled dialog
  // writes nothing.
  if (Busy() || !drawn_) return;
  ui::FileDialogRequest request;
  request.kind = ui::FileDialogKind::Save;
  request.filter = "Txt Files (*.txt)|*.txt||";
  request.defaultExt = ".txt";
  request.overwritePrompt = true;
  const auto path = ui_.FileDialog(request);
  if (!path) return;
  if (const std::string error = WriteWhole(*path, noise::ValuesText(values)); !error.empty()) {
    ui_.MessageBox(error, "Error", ui::MsgIcon::Error);
  }
}

void DlgNoisePattern::OnSaveNoise() { SaveValues(pattern_.noise); }
void DlgNoisePattern::OnSaveChannel() { SaveValues(pattern_.channel); }

void DlgNoisePattern::OnSaveAll() {
  // Both maps are needed, since the job writes an image and the extremes of each.
  if (Busy() || !drawn_ || !snr_drawn_) return;
  fs::path base = settings_ != nullptr ? fs::path(settings_->GetString(kSettingsSection, kSaveFolderKey)) : fs::path();
  // With no settings store or no folder set, the files go under the current directory.
  if (base.empty()) base = fs::current_path();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills the caller's own struct rather than a buffer shared between threads.
  localtime_r(&now, &local);
  auto in = std::make_shared<SaveInput>();
  in->folder = base / noise::FolderName(local);
  in->pattern = pattern_;
  in->noise = noise_range_;
  in->snr = snr_.range;
  in->noisePixels = noise_pixels_;
  in->snrPixels = snr_pixels_;
  in->band = params_.band;
  in->region = params_.region;
  HCmd* cmd = cmd_.load();
  IRec* rec = rec_.load();
  // Update is left enabled: it changes the window's fields, while the job works from its copies.
  EnableAll({"read", "savenoise", "savechannel", "saveall"}, false);
  // Filled by the job and read by the completion callback, so both hold a share of it.
  auto failed = std::make_shared<std::vector<std::string>>();
  worker_.Start(
      [in, cmd, rec, failed, paramMs = param_ms_](std::stop_token stop) {
        // A folder that cannot be made (its parent a file, a FIFO, a device,
        // or not writable) is said once, and nothing is read or written.
        std::error_code ec;
        fs::create_directories(in->folder, ec);
        // A folder that already exists is no error to create_directories. The second check catches
        // a path that exists as something else, and its own error, if any, replaces the empty one.
        if (ec || !fs::is_directory(in->folder, ec)) {
          failed->push_back(in->folder.string() + ": " + (ec ? ec.message() : std::string("it is not a folder")));
          return;
        }
        // A failed write is noted and the next file is still tried, so one save can list several
        // failures.
        auto put = [&](const char* name, const std::string& text) {
          if (std::string error = WriteWhole(in->folder / name, text); !error.empty()) {
            failed->push_back(std::move(error));
          }
        };
        auto putBmp = [&](const char* name, const std::vector<ui::COLORREF>& pixels) {
          const auto bytes = noise::EncodeBmp(in->pattern.geometry.Width(), in->pattern.geometry.Height(), pixels);
          // Only a view of the encoded bytes, which must stay alive until the write returns.
          const std::string_view image(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          if (std::string error = WriteWhole(in->folder / name, image); !error.empty()) {
            failed->push_back(std::move(error));
          }
        };
        put("Channel.txt", noise::ValuesText(in->pattern.channel));
        put("Noise.txt", noise::ValuesText(in->pattern.noise));
        putBmp("SNR.bmp", in->snrPixels);
        putBmp("Noise.bmp", in->noisePixels);

        std::string params = "DWORD Params: \n";
        bool dwordsOk = true;
        char line[160];
        // Stops at the first item that cannot be read; the lines gathered so far still go into the
        // file. Without a command layer only the headings and the start-up line are written.
        for (uint16_t i = 0; i < noise::kDwordParams && cmd != nullptr && !stop.stop_requested(); ++i) {
          uint32_t v = 0;
          if (cmd->GetParam(kTable13, i, &v, 1, paramMs, 0, kParamTries) != 1) {
            dwordsOk = false;
            break;
          }
          std::snprintf(line, sizeof line, "%s: %u\n", noise::ParamName(false, i).c_str(), v);
          params += line;
        }
        params += "\nfloat Params: \n";
        // Skipped altogether once a DWORD item has failed, so a modem that does not answer is not
        // asked again for every float.
        for (uint16_t i = 0; dwordsOk && i < noise::kFloatParams && cmd != nullptr && !stop.stop_requested(); ++i) {
          uint32_t bits = 0;
          if (cmd->GetParam(kTable14, i, &bits, 1, paramMs, 0, kParamTries) != 1) break;
          float v;
          // The parameter arrives as raw bits, not as a number to convert: 0x3F800000 prints as
          // 1.000000.
          std::memcpy(&v, &bits, sizeof v);
          std::snprintf(line, sizeof line, "%s: %f\n", noise::ParamName(true, i).c_str(), static_cast<double>(v));
          params += line;
        }
        std::snprintf(line, sizeof line, "Startup band: %X Region: %X \n", in->band, in->region);
        params += line;
        put("Params.txt", params);
        put("Values.txt", noise::ExtremesText(in->noise, in->snr));

        // With no recorder or no records, PktParams.txt is not written at all.
        const uint32_t total = rec != nullptr ? rec->BeginRead(kRxReader) : 0;
        if (total > 0) {
          std::string text;
          uint32_t bad = 0;
          for (uint32_t i = 0; i < total; ++i) {
            const RxPacketRecord* p = rec->NextRecord(kRxReader);
            if (p == nullptr) break;
            // The upper bits are masked off, so 0x15 counts as bad just like 0x05.
            if ((p->packetType & 0x0F) == kBadPacketType) ++bad;
            // Later records only add to the bad count; tone map, modulation and length are those
            // of the first one.
            if (i > 0) continue;
            const auto m = noise::ModulationOf(p->modulation);
            std::snprintf(line, sizeof line, "ToneMap: %08X\n", p->toneMap);
            text += line;
            // An unknown modulation leaves its name and the RSt field blank rather than ending the
            // report.
            std::snprintf(line, sizeof line, "Modulation: %s, RSt: %s, PHY Rate: %s Kbps\n", m ? m->name : "",
                          m ? m->rs : "", noise::PhyRateText(in->band, in->region, p->modulation, p->toneMap).c_str());
            text += line;
            std::snprintf(line, sizeof line, "Packet Length: %d\n", p->payloadSize);
            text += line;
          }
          // The 100.0 makes the division a floating-point one: 3 bad of 40 gives 7.5%. The total
          // is above zero in this branch.
          std::snprintf(line, sizeof line, "Total Packets: %u, Bad Packets %u, PER: %1.1f%%\n", total, bad,
                        100.0 * bad / total);
          text += line;
          put("PktParams.txt", text);
        }
      },
      [this, failed] {
        Enable("read", IsInitialized());
        // Follows what is drawn now, even after a failed save, so the user can try again without a
        // new read.
        EnableSaving(drawn_ && snr_drawn_);
        // A file that could not be written is no saved statistic: the
        // status says so beside the box that names the files.
        SetStatus(failed->empty() ? "Statistics were Saved...." : "Saving Statistics...Error");
        if (!failed->empty()) {
          std::string text = "These files could not be written:";
          for (const auto& f : *failed) text += "\n" + f;
          ui_.MessageBox(text, "Error", ui::MsgIcon::Error);
        }
      });
}
