/*
 * Reads the modem's parameter tables into an image, shows a chosen part of it in a dialog, and
 * writes the edited image back or changes the band. Each job runs on the worker with copies of the
 * values it needs and posts its texts back; the controls and image_ are touched on the GUI thread.
 * SetInputs has to come before the dialog opens, because opening starts a read, and a successful
 * band change starts another. Tables of box names and word indexes drive showing, gathering and
 * gating alike. Writes are tracked as numbered steps, so that closing in mid-write can report how
 * far it got.
 */
#include "config/dlgv2dparuser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "config/bandimage.h"
#include "config/fieldgate.h"
#include "config/symbolfile.h"
#include "link/hcmd.h"
#include "platform/jos.h"
#include "platform/threadstop.h"
#include "ui/readfields.h"
#include "ui/valuex.h"

namespace v2user {

namespace {

using cfg::ParamRange;

constexpr uint16_t kNovarZeroCrossItem = 26;  // table 13; bit 0: "Enable ZC - RX"

// The order counts: the list box is filled from this array and its selected position is used as
// the index into it. The first text is the list label, the "Setting" text the start of the status
// line.
constexpr cfg::BandEntry kNovarBands[] = {
    {"FCC", cfg::band::kFcc, "Setting FCC", ""},
    {"CENELEC", cfg::band::kCenelecA, "Setting CENELEC", ""},
};

// Works on its own copy of the range, so it can wrap an entry inside a chain's initializer list.
ParamRange Failing(ParamRange r, const char* text) {
  r.failureText = text;
  return r;
}

// Appends exactly four ranges, three flag blocks and then the serial number. OnSendSave finds them
// by position in the write chain, so a change here must be matched there.
void AddFlagsAndSerial(std::vector<ParamRange>& chain) {
  for (uint16_t block : {256, 512, 768}) chain.push_back(cfg::Range(cfg::kTableMain, block, cfg::kFlagBlockItems));
  chain.push_back(cfg::Range(cfg::kTableSerial, 0, 1));
}

// Adds one range per item, for generation 2 only. This is what makes a write chain longer than
// seven ranges, which OnSendSave takes as the sign that there are table 13 items to send.
void AddNovarItems(std::vector<ParamRange>& chain, uint8_t chipGeneration) {
  if (chipGeneration != 2) return;
  for (uint16_t i = 0; i < kNovarItems; ++i) chain.push_back(cfg::Range(cfg::kTableNovarInt, i, 1));
}

}  // namespace

// Only the two main-table ranges carry the base error text; the flags, the serial number and the
// table 13 items keep whatever failure text cfg::Range gives them.
std::vector<ParamRange> ReadChain(uint8_t chipGeneration) {
  std::vector<ParamRange> chain{Failing(cfg::Range(cfg::kTableMain, 0, 100), kBaseError),
                                Failing(cfg::RangeToMain(100), kBaseError)};
  AddFlagsAndSerial(chain);
  AddNovarItems(chain, chipGeneration);
  return chain;
}

// Narrower than the read chain: the second and third arguments are start and count, so words 0 to
// 55 and 57 to 94 go out, then those from 111 on. Word 56 and words 95 to 110 are shown to the
// image by a read but are not sent back. The first seven ranges have fixed places that OnSendSave
// relies on.
std::vector<ParamRange> WriteChain(uint8_t chipGeneration) {
  std::vector<ParamRange> chain{cfg::Range(cfg::kTableMain, 0, 56), cfg::Range(cfg::kTableMain, 57, 38),
                                cfg::RangeToMain(111)};
  AddFlagsAndSerial(chain);
  AddNovarItems(chain, chipGeneration);
  return chain;
}

// ShowParams and OnSetBand must both take the list from here, since the position selected in the
// one is looked up in the other.
std::span<const cfg::BandEntry> Bands(uint8_t chipGeneration) {
  if (chipGeneration == 2) return kNovarBands;
  return cfg::BandList(chipGeneration);
}

// Folds user levels into the three groups GateFields tests. Levels 3, 6 and 7 give group 1, levels
// 5 and 10 give group 3, and any other number, unknown ones included, gives group 2.
int LevelGroup(int userLevel) {
  if (userLevel == 3 || userLevel == 6 || userLevel == 7) return 1;
  if (userLevel == 5 || userLevel == 10) return 3;
  return 2;
}

}  // namespace v2user

namespace {

// The label is used only in the refusal message of GatherParams, so the check boxes leave it null.
// An entry added to kEdits needs one, because a std::string is built from it there.
struct Bound {
  const char* name;
  uint16_t index;
  const char* label = nullptr;
};
// Decimal edits and the table-6 word each shows.
constexpr Bound kEdits[] = {{"netid", 24, "Network ID"},
                            {"nodeid", 25, "Node ID"},
                            {"unackrepeats", 28, "Unack Repeats"},
                            {"ackretries", 29, "Ack Retries"},
                            {"ttl", 113, "TTL [mS]"}};
// Check boxes and their flag (a word of 0 or not). "Other Device" is two flags.
constexpr Bound kChecks[] = {{"autostart", 256}, {"sendv1", 259},  {"mine", 263},      {"othernetwork", 265},
                             {"malformed", 267}, {"repeated", 269}, {"sniffer", 271},   {"nlmng", 512},
                             {"remotecfg", 525}, {"remotedl", 526}};
// One box stands for both words: it shows ticked only when both are nonzero, and sending writes
// the same value to both. With 264 set and 270 clear the box shows clear, and a send then writes 0
// to each.
constexpr uint16_t kOtherDevice[] = {264, 270};
constexpr const char* kFilterBoxes[] = {"mine", "otherdevice", "othernetwork", "malformed", "repeated", "sniffer"};
constexpr uint16_t kBandAddress = cfg::word::kSymbolAddr;  // 143 and 144, written back by Set Band

// Serial-number boxes, left to right: byte 15 down to byte 0.
constexpr int kSerialIds[16] = {1341, 1340, 1339, 1682, 1681, 1680, 1679, 1678,
                                1677, 1676, 1675, 1674, 1673, 1672, 1671, 1670};
// The one place where these names are made; the form and the loops that show, gather and gate the
// bytes must agree on them.
std::string SerialBox(int byte) { return "sn" + std::to_string(byte); }

// The control names are the keys used by kEdits, kChecks, Bind and the enabling code, so a renamed
// control has to be renamed there too. The initial Disabled marks matter only until the first read
// has ended and GateFields decides.
ui::FormSpec V2UserForm() {
  using namespace ui::lay;
  auto number = [](const char* name, int id) { return Edit(name, id).Width(8).FixedPitch().Disabled(); };
  auto serial = Row({});
  // Position 0 is the leftmost box and holds byte 15 (sn15, id 1341); position 15 holds byte 0
  // (sn0, id 1670). The limit of 2 fits one byte in hex.
  for (int p = 0; p < 16; ++p) {
    serial.children.push_back(Edit(SerialBox(15 - p), kSerialIds[p]).Width(3).FixedWidth().FixedPitch().Limit(2));
  }
  serial.children.push_back(Stretch());
  return {"Configurable  Parameters",
          Col({Row({Group("Parameters",
                          Grid(2, {Text(" Network ID"), number("netid", 1301), Text(" Node ID"), number("nodeid", 1302),
                                   Text(" Unack Repeats"), Edit("unackrepeats", 1303).Width(8).FixedPitch(),
                                   Text(" Ack Retries"), Edit("ackretries", 1305).Width(8).FixedPitch(),
                                   Text(" TTL [mS]"), number("ttl", 1358), Text("UART Rate"),
                                   number("uartrate", 1313)})),
                    Col({Check("autostart", "Automatic Start", 1322),
                         Check("sendv1", "Send V1 Packets", 1312).Disabled(),
                         Check("nlmng", "NL Manager Enabled", 1320).Disabled(),
                         Group("Rx Type Filter",
                               Grid(2, {Check("mine", "Mine", 1314).Disabled(),
                                        Check("otherdevice", "Other Device", 1315).Disabled(),
                                        Check("othernetwork", "Other Network", 1316).Disabled(),
                                        Check("malformed", "Malformed", 1317).Disabled(),
                                        Check("repeated", "Repeated", 1319).Disabled(),
                                        Check("sniffer", "Sniffer Mode", 1321).Disabled()})),
                         Group("Remote Config", Col({Check("remotecfg", "Remote Configuration Enable", 1337),
                                                     Check("remotedl", "Remote Version Download Enable", 1338)}))})
                        .Grow(1)}),
               Group("Serial Number (HEX)", serial),
               Group("Predefined  Parameters",
                     Row({Combo("band", 1503).Width(16), Check("hz60", "60 Hz", 1323),
                          Check("zcrx", "Enable ZC - RX", 1714), Stretch(), Button("setband", "Set Band", 1372)})),
               Row({Text("Ready", "status", 1290).Grow(1),
                    Button("sendsave", "Send/Save to NVM", 1287).Disabled()})})};
}

// The buffer holds two digits and the terminating zero; 10 gives "0A".
std::string Hex2(uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

}  // namespace

DlgV2DPar_User::DlgV2DPar_User(ui::Ui& ui, std::function<void(uint32_t ms)> pause)
    : Form(V2UserForm()), ui_(ui), pause_(std::move(pause)), worker_(ui) {
  Bind<DlgV2DPar_User>({{"sendsave", ui::Event::Clicked, &DlgV2DPar_User::OnSendSave},
                        {"setband", ui::Event::Clicked, &DlgV2DPar_User::OnSetBand},
                        {"nlmng", ui::Event::Clicked, &DlgV2DPar_User::OnNlMngCheck},
                        {"sendv1", ui::Event::Clicked, &DlgV2DPar_User::OnSendV1Check}});
}

// Drops the image of an earlier session, so nothing read from another modem can show or be sent.
// Clearing bands_filled_ makes the next ShowParams rebuild the band list for the new generation.
void DlgV2DPar_User::SetInputs(HCmd* link, uint32_t* restartNeeded, int userLevel, uint8_t chipGeneration) {
  link_ = link;
  restart_needed_ = restartNeeded;
  user_level_ = userLevel;
  generation_ = chipGeneration;
  image_ = cfg::ParamImage{};
  bands_filled_ = false;
}

int DlgV2DPar_User::DoModal(HCmd* link, uint32_t* restartNeeded, int userLevel, uint8_t chipGeneration) {
  SetInputs(link, restartNeeded, userLevel, chipGeneration);
  return ui_.RunModal(*this);
}

void DlgV2DPar_User::OnInitDialog() { StartReceive(); }

// Closing never waits for the modem: a read, write or band change still
// running is stopped between two commands (a command waiting for its answer
// ends at the stop) before the dialog ends, and a write it stopped is told
// in the opener's status log.
void DlgV2DPar_User::OnCancel() {
  // write_ is null while a read runs, so a stopped read reports nothing. The copy is taken before
  // the worker is closed and write_ reset, and keeps the steps alive for the report below.
  const std::shared_ptr<ui::WriteSteps> cut = worker_.Busy() ? write_ : nullptr;
  worker_.Close();
  write_.reset();
  if (cut != nullptr) {
    if (cut->AnySent() && restart_needed_ != nullptr) *restart_needed_ = 1;
    if (keeper_ != nullptr) keeper_->Report(cut->Text(write_what_));
  }
  EndDialog(ui::IDCANCEL);
}

// The steps are shared between the dialog, which reports them if it is closed, and the worker,
// which marks them. The names must stand in the order of the step numbers the worker uses.
std::shared_ptr<ui::WriteSteps> DlgV2DPar_User::StartWrite(std::string what, std::vector<std::string> steps) {
  write_what_ = std::move(what);
  write_ = std::make_shared<ui::WriteSteps>(std::move(steps));
  return write_;
}

// ---- Worker

void DlgV2DPar_User::Pause(uint32_t ms) {
  // Without a pause function from the constructor, the sleep is given the stop token of the thread
  // it runs on, so this belongs on the worker.
  if (pause_) {
    pause_(ms);
  } else {
    jos_sleep(ms, CurrentThreadStop());
  }
}

// Called from the worker, which must not touch controls itself. The text is moved into the posted
// function because the caller's string may be gone by the time it runs.
void DlgV2DPar_User::PostStatus(const ui::WorkTie& tie, std::string text) {
  tie.Post([this, text = std::move(text)] { SetStatus(text); });
}

// Fills a copy of the image and hands it over in one posted function, so the GUI thread never sees
// it half read. Clearing write_ tells OnCancel that the running job is a read.
void DlgV2DPar_User::StartReceive() {
  cfg::ParamImage image = image_;
  // Words 0 to 129 start from zero, so values of an earlier read do not carry over in the copy.
  // The rest of the image is kept until the read replaces it.
  for (uint16_t i = 0; i < 130; ++i) image.Set(cfg::kTableMain, i, 0);
  DisableControls();
  write_.reset();
  worker_.Start([this, image, tie = worker_.Tie()](std::stop_token stop) mutable {
    bool ok = link_ != nullptr;
    if (!ok) {
      PostStatus(tie, v2user::kNoChannel);
      Pause(v2user::kNoChannelPauseMs);
      image.Forget(v2user::ReadChain(generation_), 0);  // nothing was read: nothing shows
    } else {
      PostStatus(tie, v2user::kReceiving);
      const cfg::ChainHooks hooks{[this, tie](const std::string& s) { PostStatus(tie, s); }, pause_, stop};
      // Has to come before ReadRanges, as the read chain ends with a main-table range that has no
      // fixed length. The value stays in the image and is the count in the success text of a later
      // send.
      image.mainLength = cfg::ProbeMainLength(*link_);
      ok = cfg::ReadRanges(*link_, v2user::ReadChain(generation_), image, hooks);
    }
    // image_ is replaced first because the gating and ShowParams both ask it which words were
    // read. After a failure GateFields(false) leaves only the two retry counts open to input, and
    // the send and band buttons stay as DisableControls left them.
    tie.Post([this, image, ok] {
      image_ = image;
      if (ok) {
        EnableControls();
        SetStatus(v2user::kRead);
      } else {
        GateFields(false);
        SetStatus(v2user::kFailure);
      }
      // Closes what ReadFollows opened in OnSetBand. It comes after the last status text, so that
      // this text still counts as one of the read's.
      line_.ReadEnded();
      ShowParams();
    });
  });
}

void DlgV2DPar_User::OnSendSave() {
  if (Busy()) return;
  // The boxes are gathered into a copy: when one is refused, image_ is unchanged and nothing has
  // been sent.
  cfg::ParamImage image = image_;
  if (!GatherParams(image)) return;
  line_.Clear();
  image_ = image;
  if (restart_needed_ != nullptr) *restart_needed_ = 1;  // the first write goes out at once
  DisableControls();
  // The chain in the steps the status log names: the ranges of each group,
  // then the two commits.
  const std::vector<cfg::ParamRange> chain = v2user::WriteChain(generation_);
  // Half-open positions in the write chain: 0 to 2 are the main words, 3 to 5 the flag blocks, 6
  // the serial number, and from 7 on the table 13 items. A range added to WriteChain shifts these
  // numbers.
  std::vector<std::pair<std::size_t, std::size_t>> groups = {{0, 3}, {3, 6}, {6, 7}};
  std::vector<std::string> names = {"parameter words", "flag words", "serial number"};
  if (chain.size() > 7) {
    groups.emplace_back(7, chain.size());
    names.emplace_back("table 13 items");
  }
  names.emplace_back("commit 2");
  names.emplace_back("commit 0xFF");
  const auto steps = StartWrite("Send/Save to NVM", names);
  worker_.Start(
      [this, image, chain, groups, steps, tie = worker_.Tie()](std::stop_token stop) {
        bool ok = link_ != nullptr;
        if (!ok) {
          PostStatus(tie, v2user::kNoChannel);
          Pause(v2user::kNoChannelPauseMs);
        } else {
          PostStatus(tie, v2user::kSending);
          const cfg::ChainHooks hooks{[this, tie](const std::string& s) { PostStatus(tie, s); }, pause_, stop};
          // Counts through the groups and on into the commits, in step with the names above. With
          // table 13 items the commits are steps 4 and 5, without them 3 and 4.
          std::size_t step = 0;
          for (const auto& [from, to] : groups) {
            const std::vector<cfg::ParamRange> ranges(chain.begin() + static_cast<std::ptrdiff_t>(from),
                                                      chain.begin() + static_cast<std::ptrdiff_t>(to));
            // Marked before the command goes out and as done only after it succeeded, so a write
            // cut in between is known to have begun this step.
            steps->Sending(step);
            ok = cfg::WriteRanges(*link_, ranges, image, hooks);
            if (!ok) break;
            steps->Done(step++);
          }
          // The commits run only when every group was written, the band selector first and then
          // the one for all. A failed first commit keeps the second from being sent.
          for (const auto& [status, selector] :
               {std::pair{v2user::kSaving, cfg::commit::kBand}, std::pair{v2user::kSavingNl, cfg::commit::kAll}}) {
            if (!ok || stop.stop_requested()) break;
            PostStatus(tie, status);
            steps->Sending(step);
            ok = link_->ParamsCommit(selector);
            if (ok) steps->Done(step++);
          }
        }
        char done[64];
        std::snprintf(done, sizeof done, "Success: %u parameters saved", image.mainLength);
        PostStatus(tie, ok ? done : v2user::kFailure);
      },
      [this] {
        // From here on, closing finds no write to report. The controls open after a failure too,
        // so the send can be tried again with the values still in the boxes.
        write_.reset();
        EnableControls();
      });
}

// ---- Controls

void DlgV2DPar_User::ShowParams() {
  // A word the last read did not return is shown empty (ui/readfields.h).
  const auto read = [this](uint16_t index) { return image_.Filled(cfg::kTableMain, index); };
  const auto word = [this](uint16_t index) { return image_.Get(cfg::kTableMain, index); };
  for (const Bound& e : kEdits) {
    if (read(e.index)) {
      SetTextF(e.name, "%u", word(e.index));
    } else {
      ui::ShowUnread(Ctl(e.name));
    }
  }
  if (read(cfg::word::kUartRate)) {
    // The word counts in units that depend on the generation, so it is multiplied for display. The
    // box is never opened for input and GatherParams does not read it, so the raw word is kept.
    SetTextF("uartrate", "%u", word(cfg::word::kUartRate) * UartRateUnit(generation_));
  } else {
    ui::ShowUnread(Ctl("uartrate"));
  }
  // A flag that was not read shows as clear; GateFields is told separately that it is missing.
  for (const Bound& c : kChecks) SetCheck(c.name, read(c.index) && word(c.index) != 0);
  SetCheck("otherdevice",
           read(kOtherDevice[0]) && read(kOtherDevice[1]) && word(kOtherDevice[0]) != 0 && word(kOtherDevice[1]) != 0);
  for (int b = 0; b < 16; ++b) {
    SetText(SerialBox(b), image_.SerialFilled() ? Hex2(image_.Serial()[static_cast<std::size_t>(b)]) : "");
  }
  if (generation_ == 2) {
    SetCheck("zcrx", image_.Filled(cfg::kTableNovarInt, v2user::kNovarZeroCrossItem) &&
                         (image_.Get(cfg::kTableNovarInt, v2user::kNovarZeroCrossItem) & 1) != 0);
  }
  // Done once per SetInputs, so the read that follows a band change leaves the list and the
  // selection in it alone.
  if (!bands_filled_) {
    bands_filled_ = true;
    if (generation_ <= 2) {
      std::vector<std::string> names;
      for (const cfg::BandEntry& e : v2user::Bands(generation_)) names.push_back(e.label);
      Get<ui::ListBox>("band").SetItems(names);
      ShowControl("hz60", generation_ == 1);
      ShowControl("zcrx", generation_ == 2);
    }
  }
}

// Collects every refused box and shows them in one message instead of stopping at the first. On
// false the image passed in may be partly changed, so the caller must drop it.
bool DlgV2DPar_User::GatherParams(cfg::ParamImage& image) {
  std::vector<std::string> refused;
  for (const Bound& e : kEdits) {
    // Shown empty: a word beyond the modem's table, which nothing writes.
    if (!image.Filled(cfg::kTableMain, e.index)) continue;
    // The bounds are those of a 16-bit word: 70000 typed as Network ID is refused and listed as
    // Network ID: "70000".
    const auto v = ui::ReadNumber(Text(e.name), {0, 0xFFFF});
    if (!v) {
      refused.push_back(std::string(e.label) + ": \"" + Text(e.name) + "\"");
    } else {
      image.Set(cfg::kTableMain, e.index, static_cast<uint32_t>(*v));
    }
  }
  std::array<uint8_t, 16> serial{};
  for (int b = 0; b < 16; ++b) {
    // The third value is the number base, so "1F" is taken as 31.
    const auto v = ui::ReadNumber(Text(SerialBox(b)), {0, 0xFF, 16});
    if (!v) {
      refused.push_back("Serial Number byte " + std::to_string(b) + ": \"" + Text(SerialBox(b)) + "\"");
    } else {
      serial[static_cast<std::size_t>(b)] = static_cast<uint8_t>(*v);
    }
  }
  image.SetSerial(serial);
  if (!refused.empty()) {
    std::string text = "Nothing was sent. These boxes need a number (0 to 65535; serial bytes 00 to FF):";
    for (const std::string& r : refused) text += "\n" + r;
    ui_.MessageBox(text, "Error", ui::MsgIcon::Error);
    return false;
  }
  // Flags are written as 0 or 1: a word that was read as 5 shows ticked and goes back as 1.
  for (const Bound& c : kChecks) image.Set(cfg::kTableMain, c.index, IsChecked(c.name) ? 1 : 0);
  for (uint16_t index : kOtherDevice) image.Set(cfg::kTableMain, index, IsChecked("otherdevice") ? 1 : 0);
  if (generation_ == 2) {
    // Only bit 0 belongs to the box and the other bits must survive: an item of 6 becomes 7 when
    // ticked, and 7 becomes 6 when cleared.
    const uint32_t item = image.Get(cfg::kTableNovarInt, v2user::kNovarZeroCrossItem);
    image.Set(cfg::kTableNovarInt, v2user::kNovarZeroCrossItem, IsChecked("zcrx") ? (item | 1u) : (item & ~1u));
  }
  return true;
}

void DlgV2DPar_User::EnableControls() {
  for (const char* name : {"sendsave", "setband", "hz60", "band"}) Enable(name, true);
  GateFields(true);
}

// Gives each field two answers, whether its word was read and whether input is allowed now. image_
// must already hold the latest read when this runs.
void DlgV2DPar_User::GateFields(bool open) {
  const auto read = [this](uint16_t index) { return image_.Filled(cfg::kTableMain, index); };
  const int group = v2user::LevelGroup(user_level_);
  // The two retry counts take input whether a job runs or not; the others
  // only between jobs, some by level group.
  for (const Bound& e : kEdits) {
    const bool always = e.index == cfg::word::kUnackRepeats || e.index == cfg::word::kAckRetries;
    // Level group 1 may not change this word; user level 6, for example, sees it closed even
    // between jobs.
    const bool byLevel = e.index != cfg::word::kLongTtl || group != 1;
    cfg::GateField(Ctl(e.name), read(e.index), always || (open && byLevel));
  }
  for (const Bound& c : kChecks) {
    bool allowed = open;
    if (c.index == cfg::flag::kSendV1) {
      // Tests the flag in image_, as last read or gathered for sending, and not the check box.
      // Clicks made since then are handled by OnNlMngCheck.
      allowed = open && group != 1 && image_.Get(cfg::kTableMain, cfg::flag::kMultiHopMng) == 0;
    } else if (c.index == cfg::flag::kMultiHopMng) {
      allowed = open && group == 3;
    }
    cfg::GateField(Ctl(c.name), read(c.index), allowed);
  }
  cfg::GateField(Ctl("otherdevice"), read(kOtherDevice[0]) && read(kOtherDevice[1]), open);
  for (int b = 0; b < 16; ++b) cfg::GateField(Ctl(SerialBox(b)), image_.SerialFilled(), open);
  cfg::GateField(Ctl("zcrx"), image_.Filled(cfg::kTableNovarInt, v2user::kNovarZeroCrossItem), open);
}

// The two retry counts are missing from the lists on purpose, as GateFields keeps them open during
// jobs. What is typed there during a read is overwritten by ShowParams when the read ends.
void DlgV2DPar_User::DisableControls() {
  for (const char* name : {"sendsave", "setband", "netid", "nodeid", "autostart", "hz60", "zcrx", "remotecfg",
                           "remotedl", "band", "sendv1", "ttl", "nlmng"}) {
    Enable(name, false);
  }
  for (const char* name : kFilterBoxes) Enable(name, false);
  for (int b = 0; b < 16; ++b) Enable(SerialBox(b), false);
}

// ---- "NL Manager Enabled" excludes "Send V1 Packets"

void DlgV2DPar_User::AskNlOrV1() {
  // Whichever box was clicked, Yes keeps the NL manager and clears and locks "Send V1 Packets";
  // any other answer clears the NL manager. Either way the two are not left ticked together.
  if (!IsChecked("nlmng") || !IsChecked("sendv1")) return;
  if (ui_.MessageBox(v2user::kNlQuestion, "Error", ui::MsgIcon::None, ui::MsgButtons::YesNo) == ui::IDYES) {
    SetCheck("sendv1", false);
    Enable("sendv1", false);
  } else {
    SetCheck("nlmng", false);
  }
}

void DlgV2DPar_User::OnNlMngCheck() {
  AskNlOrV1();
  // Locks "Send V1 Packets" also when it was already clear and no question was asked. Opening it
  // again below needs no level test, since GateFields opens this box to group 3 only, which may
  // use both.
  if (IsChecked("nlmng") && !IsChecked("sendv1")) Enable("sendv1", false);
  if (!IsChecked("nlmng")) Enable("sendv1", true);
}

void DlgV2DPar_User::OnSendV1Check() { AskNlOrV1(); }

// ---- "Set Band"

bool DlgV2DPar_User::SetBandSteps(const cfg::BandEntry& entry, bool sixtyHz, const uint16_t* address,
                                  ui::WriteSteps& steps, const ui::WorkTie& tie, std::stop_token stop) {
  // Runs on the worker. SendBand is handed the steps for the first three; what follows depends on
  // the generation, and true means that every part went through.
  PostStatus(tie, entry.setting);
  const auto say = [this, tie](const std::string& s) { PostStatus(tie, s); };
  if (!cfg::SendBand(*link_, entry.code, address, say, &steps)) return false;
  constexpr std::size_t kLoadStep = 3;  // after the three band steps
  if (generation_ == 1) {
    const auto path = cfg::LocatePhyFile(entry, sixtyHz);
    std::string text, unreadable;
    // The text read here is not used: this try shows whether the file can be read, and why not,
    // before the load step is marked. By now the band command has already been sent.
    if (!path || !cfg::ReadSymbolFile(*path, text, unreadable)) {
      PostStatus(tie, path ? unreadable : std::string(v2user::kNoSymbolPath));
      return false;
    }
    cfg::SymbolLoadHooks hooks;
    hooks.status = say;
    hooks.pause = [this](uint32_t ms) { Pause(ms); };
    hooks.stop = stop;
    steps.Sending(kLoadStep);
    const bool loaded = cfg::LoadSymbolFile(*path, *link_, cfg::SymbolTarget::Table16, hooks);
    if (loaded) steps.Done(kLoadStep);
    return loaded;
  }
  if (generation_ == 2) {
    // The file dialog and the error box are the GUI thread's; this worker
    // waits for them.
    std::optional<std::string> file;
    // The lambda may write to this function's locals because the worker waits here until it has
    // run. Its 0 means nothing; has_value only tells whether the dialog was shown at all.
    const bool asked = ui_.RunOnGui(
                              [&] {
                                ui::FileDialogRequest request;
                                request.kind = ui::FileDialogKind::Open;
                                request.defaultName = "*.bin";
                                request.filter = "Config files (*.bin)|*.bin||";
                                file = ui_.FileDialog(request);
                                return 0;
                              },
                              stop)
                           .has_value();
    // A wait ended by the stop and a file dialog cancelled by the user both end the band change as
    // a failure, with the load step never begun.
    if (!asked || !file) return false;
    std::string error;
    const auto image = cfg::ReadBandImageFile(*file, error);
    if (!image) {
      ui_.RunOnGui([&] { return ui_.MessageBox(error, "Error", ui::MsgIcon::Error); }, stop);
      return false;
    }
    steps.Sending(kLoadStep);
    const bool written = cfg::WriteBandImage(*link_, *image);
    if (written) steps.Done(kLoadStep);
    return written;
  }
  // Other generations have no file to load and are finished after the three band steps.
  return true;
}

void DlgV2DPar_User::OnSetBand() {
  if (Busy()) return;
  line_.Clear();
  const bool sixtyHz = IsChecked("hz60");
  const auto bands = v2user::Bands(generation_);
  const int sel = Get<ui::ListBox>("band").CurSel();
  // The selection is negative when nothing is chosen, so both ends are checked before it is used
  // as an index.
  const bool valid = sel >= 0 && sel < static_cast<int>(bands.size());
  if (link_ == nullptr || !valid) {
    SetStatus(std::string(valid ? bands[sel].setting : v2user::kPleaseSelect) + ": failure");
    if (restart_needed_ != nullptr) *restart_needed_ = 1;
    return;
  }
  const cfg::BandEntry entry = bands[sel];
  // Taken from image_ here on the GUI thread, so the worker gets its own copy and need not touch
  // the image.
  const std::array<uint16_t, 2> address = {static_cast<uint16_t>(image_.Get(cfg::kTableMain, kBandAddress)),
                                           static_cast<uint16_t>(image_.Get(cfg::kTableMain, kBandAddress + 1))};
  if (restart_needed_ != nullptr) *restart_needed_ = 1;  // the band command goes out at once
  DisableControls();
  // The first three names belong to the steps inside SendBand. The file load, if the generation
  // has one, comes fourth and so gets index 3, the kLoadStep of SetBandSteps.
  std::vector<std::string> names = {"band command", "words 143-144", "commit 2"};
  if (generation_ == 1) names.emplace_back("PHY parameter file into table 16");
  if (generation_ == 2) names.emplace_back("band image into table 12");
  const auto steps = StartWrite(entry.setting, names);
  // Shared because two separate functions use it: the worker's sets it and the finishing one reads
  // it to choose what comes next.
  auto ok = std::make_shared<bool>(false);
  const std::string done = std::string(entry.setting) + ": success";
  // The band steps wait for the modem: they run on the worker.
  worker_.Start(
      [this, entry, sixtyHz, address, ok, steps, done, tie = worker_.Tie()](std::stop_token stop) {
        *ok = SetBandSteps(entry, sixtyHz, address.data(), *steps, tie, stop);
        PostStatus(tie, *ok ? done : std::string(entry.setting) + ": failure");
      },
      [this, ok, done] {
        // Reset before the read starts, so that closing during it is not reported as a cut band
        // change. After a success the controls stay closed until that read ends; after a failure
        // they open at once.
        write_.reset();
        if (*ok) {
          line_.ReadFollows(done);  // the read's texts follow the band's
          StartReceive();
        } else {
          EnableControls();
        }
      });
}
