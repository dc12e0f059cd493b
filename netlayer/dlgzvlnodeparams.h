// The console's three parameter windows of the local modem's network layer,
// each with its own copy of the words it shows:
//   DlgNLMngVirtualDistance  "Virtual Distance Table": table 6 words 62..77
//   DlgZVLNodeID             "NLMng Node Key": table 6 words 78..85, one key byte each
//   CDlg_ZVLv3Params         "ZVL v.3 Parameters": table 6 words 62..77 (the virtual
//                            rank table), 153..187 and the rank word in memory
// Get runs on every show and on "Get". It empties the controls it fills and
// says that it reads as it starts; a read that failed leaves them empty
// beside its failure text, so no value is shown that this read did not
// return (and a Set refuses the empty fields). "Set" gathers every control first
// (a text that is not a number, or a number its field cannot hold, stops
// the gather and nothing is written), writes, and commits only after every
// write succeeded; a failed commit is a failed save.
//
// Threads: controls on the GUI thread; the modem commands run in order on
// the runner the console gives Init, and their results are posted back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class HCfg;
class HCmd;

// Runs a step of modem commands off the GUI thread, in the order asked.
using ZvlRunner = std::function<void(std::function<void()>)>;

class DlgNLMngVirtualDistance : public ui::Form {
 public:
  static constexpr const char* kReadingText = "Reading Virtual Distance Table...";
  static constexpr uint16_t kFirstWord = 62;
  static constexpr uint8_t kCommitSelector = 4;

  explicit DlgNLMngVirtualDistance(ui::Ui& ui);
  void Init(HCmd* cmd, ZvlRunner run);

 private:
  void OnGet();
  void OnSet();
  void OnCancel() override { Hide(); }
  void ShowUnread();

  GuiPoster poster_;
  HCmd* cmd_ = nullptr;
  ZvlRunner run_;
  std::array<uint16_t, 16> words_{};
};

// Its status line says "Reading Node Key...", then "Got Node Key" or "Can't
// Read Node Key".
class DlgZVLNodeID : public ui::Form {
 public:
  static constexpr const char* kReadingText = "Reading Node Key...";
  static constexpr const char* kReadText = "Got Node Key";
  static constexpr const char* kReadFailText = "Can't Read Node Key";
  static constexpr uint16_t kFirstWord = 78;
  static constexpr uint8_t kCommitSelector = 4;

  explicit DlgZVLNodeID(ui::Ui& ui);
  void Init(HCfg* cfg, HCmd* cmd, ZvlRunner run);

 private:
  void OnShowChange();
  void OnGet();
  void OnSet();
  void OnCancel() override { Hide(); }
  void ShowUnread();

  ui::Ui& ui_;
  GuiPoster poster_;
  HCfg* cfg_ = nullptr;
  HCmd* cmd_ = nullptr;
  ZvlRunner run_;
  std::array<uint16_t, 8> words_{};
};

class CDlg_ZVLv3Params : public ui::Form {
 public:
  static constexpr const char* kReadingText = "Reading Parameters...";
  static constexpr uint32_t kRankAddress = 0xC0000000;
  static constexpr uint16_t kRankTableWord = 62;
  static constexpr uint16_t kFirstNonVolatile = 153;
  static constexpr uint16_t kNonVolatileWords = 35;
  static constexpr uint8_t kCommitSelector = 6;

  explicit CDlg_ZVLv3Params(ui::Ui& ui);
  // GUI thread, once the window exists: fills the rate combos.
  void Init(HCmd* cmd, ZvlRunner run);

  struct Words {
    std::array<uint16_t, 16> rank{};        // table 6, 62..77
    std::array<uint16_t, 35> nonVolatile{};  // table 6, 153..187
    uint16_t myRank = 0;                     // memory word
  };

 private:
  void OnGet();
  void OnSet();
  void OnCancel() override { Hide(); }
  void Fill(const Words& w);
  void ShowUnread();
  bool Gather(Words& w);

  GuiPoster poster_;
  HCmd* cmd_ = nullptr;
  ZvlRunner run_;
  Words words_;
};
