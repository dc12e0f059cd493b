/*
 * Moves parameter words between the local modem and the controls of three windows, reading on show
 * or Get and writing on Set. Each handler starts on the GUI thread, hands its modem commands to
 * the runner with the command pointer and any words copied into the step, and gets the outcome
 * back through the poster, so controls and the windows' own word copies are touched on the GUI
 * thread alone. Reads are taken whole or not at all: a short count is treated like a failed read.
 * Init has to come first, since without its pointers and runner the handlers send nothing to the
 * modem.
 */
#include "netlayer/dlgzvlnodeparams.h"

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/lebytes.h"
#include "netlayer/zvlcodecs.h"
#include "netlayer/zvlparams.h"
#include "netlayer/zvltoolforms.h"
#include "netlayer/zvltransfer.h"
#include "ui/readfields.h"

using netlayer::Cell;
using netlayer::V3Field;
using netlayer::V3Kind;

namespace {

constexpr uint32_t kReadMs = ZvlParamTransfer::kReadMs;
constexpr uint8_t kTries = ZvlParamTransfer::kTries;
constexpr uint16_t kMaxWord = 0xFFFF;

// Sets a window's status line from a worker.
void PostStatus(GuiPoster& poster, ui::Form& form, const char* text) {
  // The step keeps just the pointer, so the text must still exist when the GUI thread runs it; the
  // callers in this file pass string literals. The form is held by reference and must outlive the
  // step too.
  poster.Post([&form, text] { form.SetText("status", text); });
}

}  // namespace

// ---- Virtual distance

DlgNLMngVirtualDistance::DlgNLMngVirtualDistance(ui::Ui& ui)
    : Form(netlayer::ZvlVirtualDistanceForm()), poster_(ui) {
  Bind<DlgNLMngVirtualDistance>({{"", ui::Event::Show, &DlgNLMngVirtualDistance::OnGet},
                                 {"get", ui::Event::Clicked, &DlgNLMngVirtualDistance::OnGet},
                                 {"set", ui::Event::Clicked, &DlgNLMngVirtualDistance::OnSet}});
}

// Until this has run, OnGet and OnSet return at their first check and leave the controls as they
// are.
void DlgNLMngVirtualDistance::Init(HCmd* cmd, ZvlRunner run) {
  cmd_ = cmd;
  run_ = std::move(run);
}

void DlgNLMngVirtualDistance::ShowUnread() {
  for (int k = 0; k < 16; ++k) {
    for (const char* field : {"dist", "altgain", "userm", "sq"}) ui::ShowUnread(Ctl(Cell(field, k)));
  }
}

void DlgNLMngVirtualDistance::OnGet() {
  if (cmd_ == nullptr || !run_) return;
  SetText("status", kReadingText);
  ShowUnread();
  // The command pointer is copied into the step so that the runner does not read the member, and
  // the words are copied again into the posted step because the local array is gone by the time
  // the GUI thread runs it.
  run_([this, cmd = cmd_] {
    std::array<uint16_t, 16> words{};
    const bool read = cmd->GetParam(6, kFirstWord, words.data(), 16, kReadMs, 0, kTries) == 16;
    poster_.Post([this, read, words] {
      if (!read) {
        // Emptied a second time because the controls may have been filled since OnGet cleared
        // them, by typing or by an earlier read whose result arrived in between.
        ShowUnread();
        SetText("status", "Can't Read Virtual Distance Table");
        return;
      }
      words_ = words;
      for (int k = 0; k < 16; ++k) {
        const zvlcodec::VirtualDistance v = zvlcodec::DecodeVirtualDistance(words_[static_cast<std::size_t>(k)]);
        SetTextF(Cell("dist", k), "%u", unsigned{v.distance});
        SetCheck(Cell("altgain", k), v.alternativeGain);
        SetCheck(Cell("userm", k), v.userErm);
        SetTextF(Cell("sq", k), "%u", unsigned{v.sq});
      }
      SetText("status", "Got Virtual Distance Table");
    });
  });
}

void DlgNLMngVirtualDistance::OnSet() {
  if (cmd_ == nullptr || !run_) return;
  // The rows are gathered into a local array first. If row 9 does not parse, the method returns
  // with words_ unchanged and no command queued, although rows 0 to 8 were already encoded.
  std::array<uint16_t, 16> words{};
  for (int k = 0; k < 16; ++k) {
    const auto distance = zvlcodec::ParseDecimal(Text(Cell("dist", k)), zvlcodec::kMaxDistance);
    const auto sq = zvlcodec::ParseDecimal(Text(Cell("sq", k)), zvlcodec::kMaxSq);
    if (!distance || !sq) {
      SetText("status", "Wrong Parameter/s in Virtual Distance Table");
      return;
    }
    // Both numbers have passed their parse limits by now, so the narrowing casts lose nothing.
    words[static_cast<std::size_t>(k)] = zvlcodec::EncodeVirtualDistance(
        {static_cast<uint16_t>(*distance), IsChecked(Cell("altgain", k)), IsChecked(Cell("userm", k)),
         static_cast<uint16_t>(*sq)});
  }
  words_ = words;
  run_([this, cmd = cmd_, words] {
    const bool saved = cmd->SetParam(6, kFirstWord, words.data(), 16, 0, kTries) && cmd->ParamsCommit(kCommitSelector);
    PostStatus(poster_, *this, saved ? "Virtual Distance Table Saved" : "Can't Save Virtual Distance Table");
  });
}

// ---- Node key

DlgZVLNodeID::DlgZVLNodeID(ui::Ui& ui) : Form(netlayer::ZvlNodeKeyForm()), ui_(ui), poster_(ui) {
  Bind<DlgZVLNodeID>({{"", ui::Event::Show, &DlgZVLNodeID::OnShowChange},
                      {"get", ui::Event::Clicked, &DlgZVLNodeID::OnGet},
                      {"set", ui::Event::Clicked, &DlgZVLNodeID::OnSet}});
}

void DlgZVLNodeID::Init(HCfg* cfg, HCmd* cmd, ZvlRunner run) {
  cfg_ = cfg;
  cmd_ = cmd;
  run_ = std::move(run);
}

// Refreshes the address on the runner, then fills the node id field and starts the key read from
// the posted step. OnGet cannot be called directly from here, because it parses the node id text,
// which has to be in place first.
void DlgZVLNodeID::OnShowChange() {
  if (cfg_ == nullptr || !run_) return;
  run_([this, cfg = cfg_] {
    cfg->RefreshAddress();
    const NodeIds ids = cfg->GetNodeIds();
    poster_.Post([this, ids] {
      SetTitle(NodeTitle("NLMng Node Key", ids));
      // The own node id; unknown, the requests go to the local modem.
      if (ids.nodeId) {
        SetTextF("nodeid", "%u", unsigned{*ids.nodeId});
      } else {
        ui::ShowUnread(Ctl("nodeid"));
      }
      // The field can be edited just when the own node id is 1 and the network id is known and not
      // 0. Node 1 in network 1000 enables it; node 7, node 1 with an unknown network id, or an
      // unknown node id leaves it disabled, since an empty optional does not equal 1 and value_or
      // turns an unknown network into 0.
      Enable("nodeid", ids.nodeId == 1 && ids.networkId.value_or(0) != 0);
      OnGet();
    });
  });
}

void DlgZVLNodeID::ShowUnread() {
  for (int k = 0; k < 8; ++k) ui::ShowUnread(Ctl(Cell("key", k)));
}

void DlgZVLNodeID::OnGet() {
  // A node id text that is not a number from 0 to 65535 ends the read here, before the status line
  // or the key fields change.
  if (cmd_ == nullptr || !run_ || !zvlcodec::ParseDecimal(Text("nodeid"), kMaxWord)) return;
  SetText("status", kReadingText);
  ShowUnread();
  run_([this, cmd = cmd_] {
    std::array<uint16_t, 8> words{};
    const bool read = cmd->GetParam(6, kFirstWord, words.data(), 8, kReadMs, 0, kTries) == 8;
    poster_.Post([this, read, words] {
      if (!read) {
        ShowUnread();
        SetText("status", kReadFailText);
        return;
      }
      words_ = words;
      for (int k = 0; k < 8; ++k) SetText(Cell("key", k), zvlcodec::KeyByteText(words_[static_cast<std::size_t>(k)]));
      SetText("status", kReadText);
    });
  });
}

// The key fields are parsed before the check for a command channel, so a wrong byte is reported
// even when nothing could be sent. A successful save ends without a message; a failure is posted,
// because the box has to open on the GUI thread and not on the runner.
void DlgZVLNodeID::OnSet() {
  std::array<uint16_t, 8> words{};
  for (int k = 0; k < 8; ++k) {
    const auto word = zvlcodec::ParseKeyByte(Text(Cell("key", k)));
    if (!word) {
      ui_.MessageBox("Wrong Node Key Value", "Error", ui::MsgIcon::Error);
      return;
    }
    words[static_cast<std::size_t>(k)] = *word;
  }
  if (cmd_ == nullptr || !run_ || !zvlcodec::ParseDecimal(Text("nodeid"), kMaxWord)) return;
  words_ = words;
  run_([this, cmd = cmd_, words] {
    if (cmd->SetParam(6, kFirstWord, words.data(), 8, 0, kTries) && cmd->ParamsCommit(kCommitSelector)) return;
    poster_.Post([this] { ui_.MessageBox("Can't Save Node Key", "Error", ui::MsgIcon::Error); });
  });
}

// ---- Version-3 parameters

CDlg_ZVLv3Params::CDlg_ZVLv3Params(ui::Ui& ui) : Form(netlayer::ZvlV3ParamsForm()), poster_(ui) {
  Bind<CDlg_ZVLv3Params>({{"", ui::Event::Show, &CDlg_ZVLv3Params::OnGet},
                          {"get", ui::Event::Clicked, &CDlg_ZVLv3Params::OnGet},
                          {"set", ui::Event::Clicked, &CDlg_ZVLv3Params::OnSet}});
}

// The list boxes get their items before the first read can select one. Fill turns a rate code into
// a position in this list and Gather turns the position back, so the order of RateNames must agree
// with RateIndex and RateCode.
void CDlg_ZVLv3Params::Init(HCmd* cmd, ZvlRunner run) {
  cmd_ = cmd;
  run_ = std::move(run);
  const std::vector<std::string>& names = zvlcodec::RateNames();
  for (int r = 0; r < 16; ++r) {
    Get<ui::ListBox>(Cell("down", r)).SetItems(names);
    Get<ui::ListBox>(Cell("up", r)).SetItems(names);
  }
  for (const V3Field& f : netlayer::V3Fields()) {
    if (f.kind == V3Kind::kRate) Get<ui::ListBox>(f.name).SetItems(names);
  }
}

// The single fields come from the V3Fields table, the same one Fill and Gather walk, so an entry
// added there is cleared, shown and saved together.
void CDlg_ZVLv3Params::ShowUnread() {
  for (int r = 0; r < 16; ++r) {
    for (const char* field : {"down", "up", "sqth", "margin", "rankth", "distth"}) ui::ShowUnread(Ctl(Cell(field, r)));
  }
  for (const V3Field& f : netlayer::V3Fields()) ui::ShowUnread(Ctl(f.name));
}

void CDlg_ZVLv3Params::OnGet() {
  if (cmd_ == nullptr || !run_) return;
  SetText("status", kReadingText);
  ShowUnread();
  run_([this, cmd = cmd_] {
    Words w;
    uint8_t rank[2] = {};
    // The three reads are chained, so the first that fails skips the rest and the whole set is
    // dropped.
    const bool read = cmd->GetParam(6, kRankTableWord, w.rank.data(), 16, kReadMs, 0, kTries) == 16 &&
                      cmd->GetParam(6, kFirstNonVolatile, w.nonVolatile.data(), kNonVolatileWords, kReadMs, 0,
                                    kTries) == kNonVolatileWords &&
                      cmd->ReadMemory(kRankAddress, rank, 2) == CmdStatus::Done;
    // Runs after a failed read as well; rank starts as zeros, so the value is defined, and the
    // posted step then ignores it.
    w.myRank = le::Get16(rank);
    poster_.Post([this, read, w] {
      if (!read) {
        ShowUnread();
        SetText("status", "Can't Read Parameters");
        return;
      }
      // Replaced after a complete read, because OnSet uses this copy as the base for what it
      // writes.
      words_ = w;
      Fill(words_);
      SetText("status", "Got Parameters");
    });
  });
}

void CDlg_ZVLv3Params::Fill(const Words& w) {
  // Takes a table 6 word number, not an array position: 153 gives element 0 and 187 gives element
  // 34. A number outside that range would index beyond the array.
  auto nv = [&w](uint16_t index) { return w.nonVolatile[static_cast<std::size_t>(index - kFirstNonVolatile)]; };
  for (int r = 0; r < 16; ++r) {
    // A row is spread over two words, one in the rank table and one in the non-volatile block. Row
    // 3 uses table word 65 and word 171, which is element 18 of the block.
    const zvlcodec::RankRow row = zvlcodec::DecodeRankRow(w.rank[static_cast<std::size_t>(r)], nv(168 + r));
    Get<ui::ListBox>(Cell("down", r)).SetCurSel(zvlcodec::RateIndex(row.downlink));
    Get<ui::ListBox>(Cell("up", r)).SetCurSel(zvlcodec::RateIndex(row.uplink));
    SetTextF(Cell("sqth", r), "%u", unsigned{row.sqThreshold});
    SetCheck(Cell("margin", r), row.margin);
    SetTextF(Cell("rankth", r), "%u", unsigned{row.rankThreshold});
    SetTextF(Cell("distth", r), "%u", unsigned{row.distanceThreshold});
  }
  for (const V3Field& f : netlayer::V3Fields()) {
    switch (f.kind) {
      case V3Kind::kWord: SetTextF(f.name, "%u", unsigned{nv(f.index)}); break;
      case V3Kind::kRate:
        // The rate code is taken from the low byte of the word; the high byte is masked off before
        // the lookup.
        Get<ui::ListBox>(f.name).SetCurSel(zvlcodec::RateIndex(static_cast<uint8_t>(nv(f.index) & 0xFF)));
        break;
      // Two consecutive words make one 32-bit number, low word first. Words 2 and 1 show 65538;
      // the largest pair gives 4294967295, which still fits the unsigned arithmetic.
      case V3Kind::kLong: SetTextF(f.name, "%u", nv(f.index) + 65536u * nv(f.index + 1)); break;
      case V3Kind::kMemory: SetTextF(f.name, "%u", unsigned{w.myRank}); break;
    }
  }
}

// Reads the controls into w, the reverse of Fill. It stores values as it goes, so a false return
// leaves w partly changed and the caller must pass a copy it can throw away.
bool CDlg_ZVLv3Params::Gather(Words& w) {
  auto nv = [&w](uint16_t index) -> uint16_t& {
    return w.nonVolatile[static_cast<std::size_t>(index - kFirstNonVolatile)];
  };
  for (int r = 0; r < 16; ++r) {
    zvlcodec::RankRow row;
    row.downlink = zvlcodec::RateCode(Get<ui::ListBox>(Cell("down", r)).CurSel());
    row.uplink = zvlcodec::RateCode(Get<ui::ListBox>(Cell("up", r)).CurSel());
    row.margin = IsChecked(Cell("margin", r));
    const auto distance = zvlcodec::ParseDecimal(Text(Cell("distth", r)), zvlcodec::kMaxDistanceThreshold);
    const auto rank = zvlcodec::ParseDecimal(Text(Cell("rankth", r)), zvlcodec::kMaxRankThreshold);
    const auto sq = zvlcodec::ParseDecimal(Text(Cell("sqth", r)), zvlcodec::kMaxSqThreshold);
    if (!distance || !rank || !sq) return false;
    row.distanceThreshold = static_cast<uint8_t>(*distance);
    row.rankThreshold = static_cast<uint16_t>(*rank);
    row.sqThreshold = static_cast<uint16_t>(*sq);
    const std::array<uint16_t, 2> words = zvlcodec::EncodeRankRow(row);
    w.rank[static_cast<std::size_t>(r)] = words[0];
    nv(static_cast<uint16_t>(168 + r)) = words[1];
  }
  for (const V3Field& f : netlayer::V3Fields()) {
    switch (f.kind) {
      case V3Kind::kWord:
      case V3Kind::kMemory: {
        // Both kinds hold 16 bits and share this parse; they differ in the target, which is the
        // non-volatile word for one and the rank word for the other.
        const auto v = zvlcodec::ParseDecimal(Text(f.name), kMaxWord);
        if (!v) return false;
        (f.kind == V3Kind::kWord ? nv(f.index) : w.myRank) = static_cast<uint16_t>(*v);
        break;
      }
      case V3Kind::kRate:
        nv(f.index) = zvlcodec::RateCode(Get<ui::ListBox>(f.name).CurSel());
        break;
      case V3Kind::kLong: {
        const auto v = zvlcodec::ParseDecimal(Text(f.name), 0xFFFFFFFF);
        if (!v) return false;
        // Splits the number in the order Fill joins it: 70000 is stored as 4464 in the first word
        // and 1 in the second.
        nv(f.index) = static_cast<uint16_t>(*v & 0xFFFF);
        nv(f.index + 1) = static_cast<uint16_t>(*v >> 16);
        break;
      }
    }
  }
  return true;
}

void CDlg_ZVLv3Params::OnSet() {
  if (cmd_ == nullptr || !run_) return;
  // Starts from the last stored words, since the non-volatile block is written as a whole: a word
  // that no control covers goes back with the value it had there.
  Words w = words_;
  if (!Gather(w)) {
    SetText("status", "Can't Save Parameters");
    return;
  }
  words_ = w;
  run_([this, cmd = cmd_, w] {
    uint8_t rank[2];
    le::Put16(rank, w.myRank);
    // The writes stop at the first failure, so the ones before it may have reached the modem, but
    // the commit is then not sent.
    const bool saved = cmd->SetParam(6, kRankTableWord, w.rank.data(), 16, 0, kTries) &&
                       cmd->SetParam(6, kFirstNonVolatile, w.nonVolatile.data(), kNonVolatileWords, 0, kTries) &&
                       cmd->WriteMemory(kRankAddress, rank, 2, 0) == CmdStatus::Done &&
                       cmd->ParamsCommit(kCommitSelector);
    PostStatus(poster_, *this, saved ? "Parameters Saved" : "Can't Save Parameters");
  });
}
