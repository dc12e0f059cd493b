// DlgNLMngDistParams ("NLMng Dist. Par"): the table of distributable
// parameters, (index, value) pairs a base station hands out to its nodes.
// The table is edited here and reaches the modem only with "Set Table".
//
//   entry (3 bytes, packed, the same on the wire): u8 index, u16 value LE
//
// Every show-state change refreshes the title and reads the table (type 5
// op 9, at most 30 entries: a reply with more is refused). A read says
// kReadingText and empties the list and its count as it starts; one that
// failed leaves them empty beside "Can't Read Table", so the list never
// shows entries this read did not return (nor "Set Table" send them).
// Indexes take 0..255 and values 0..65535; other numbers are refused
// with their range. Add/Update changes the entry with the typed index, else
// appends (a 31st is refused: "Too Many Parameters"); Remove moves the last
// entry into the removed one's place.
//
// Threads: buttons on the GUI thread, modem commands on the window's worker,
// results posted back. Stop (also the destructor) ends the worker.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netlayer/zvlcommands.h"
#include "ui/form.h"
#include "ui/guiposter.h"
#include "ui/ui.h"

class HCfg;
class HCmd;

struct DistParam {
  uint8_t index = 0;
  uint16_t value = 0;
  bool operator==(const DistParam&) const = default;
};

// The table's edits, as the dialog applies them. An empty string: done.
class DistParamTable {
 public:
  static constexpr std::size_t kMaxEntries = 30;
  const std::vector<DistParam>& Entries() const { return entries_; }
  void Replace(std::vector<DistParam> entries) { entries_ = std::move(entries); }
  std::string AddOrUpdate(uint32_t index, uint32_t value);
  std::string Remove(uint32_t index);
  // The wire form: 3 bytes per entry.
  std::vector<uint8_t> Wire() const;
  static std::vector<DistParam> FromWire(const uint8_t* bytes, uint8_t count);

 private:
  std::vector<DistParam> entries_;
};

class DlgNLMngDistParams : public ui::Form {
 public:
  static constexpr const char* kReadingText = "Reading Table...";

  explicit DlgNLMngDistParams(ui::Ui& ui);
  ~DlgNLMngDistParams() override;

  void Init(HCmd* cmd, HCfg* cfg);
  void Stop() { commands_.Stop(); }
  const DistParamTable& Table() const { return table_; }

 private:
  void OnShowChange();
  void OnGetTable();
  void OnAdd();
  void OnRemove();
  void OnSetTable();
  void ShowTable();
  void ShowUnread();
  std::optional<uint32_t> Number(const char* control, uint32_t max, const char* message);
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }

  ui::Ui& ui_;
  GuiPoster poster_;
  HCmd* cmd_ = nullptr;
  HCfg* cfg_ = nullptr;
  DistParamTable table_;
  ZvlCommands commands_{"zvl-distparams"};
};
