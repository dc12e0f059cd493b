// DlgFactoryDefaults ("Factory Default Settings"): one factory-default entry
// at a time, by its number. A word parameter by index, a flag by flag word
// and bit (flag id = word x 256 + bit): "Set" writes its factory value
// (table 8) after a confirmation, "Validate" tells whether the factory value
// was set (table 9: 0xFF not set for a word, 0 for a flag), "Read (Cur)"
// reads the value in use (table 6), "Read (Factory)" the factory value.
//
// Every operation reads its boxes first: an index above 65535, a value above
// 65535, a flag word outside 1..4 or a bit above 15 is refused with a message
// and nothing is sent (a factory value is written once; a wrapped number
// would burn another entry). Failed commands show the "Error" box.
//
// The commands run on the dialog's worker (the buttons unavailable
// meanwhile); their outcome shows on the GUI thread. The dialog ends through
// its close box, Esc or Enter; closing stops a read that still waits. A
// factory value's write is never cut: closing while it is on its way hands
// it to the opener's keeper (ui/workkeeper.h); it runs to its end and the
// opener's status log says "Factory Default Settings: index N written" or
// "... not written".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/form.h"
#include "ui/ui.h"
#include "ui/workkeeper.h"

class HCmd;

namespace fdd {

inline constexpr const char* kVerifyCaption = "Factory Default Verification";
inline constexpr const char* kWasSet = "Factory default for requested index was set";
inline constexpr const char* kWasNotSet = "Factory default for requested index was NOT set";
inline constexpr const char* kConfirmCaption = "Confirm Set Operation";
inline constexpr const char* kIndexRange = "Index must be a number from 0 to 65535";
inline constexpr const char* kValueRange = "Value must be a number from 0 to 65535";
inline constexpr const char* kFlagRange = "Flag index must be 1 to 4 and offset 0 to 15";

}  // namespace fdd

class DlgFactoryDefaults : public ui::Form {
 public:
  explicit DlgFactoryDefaults(ui::Ui& ui);
  bool Busy() const { return worker_.Busy(); }
  // The opener's keeper of a write that outlives the dialog (may be null).
  void SetKeeper(ui::WorkKeeper* keeper) { worker_.SetKeeper(keeper); }

  // Stores the link and runs the dialog.
  virtual int DoModal(HCmd* link);
  void SetLink(HCmd* link) { link_ = link; }

 protected:
  void OnOK() override { EndDialog(ui::IDOK); }

 private:
  void OnParamSet();
  void OnParamValidate();
  void OnParamReadCur();
  void OnParamReadFactory();
  void OnFlagSet();
  void OnFlagValidate();
  void OnFlagReadCur();
  void OnFlagReadFactory();

  // The boxes' numbers, or nullopt after the refusal box.
  std::optional<uint16_t> ParamIndex();
  std::optional<uint16_t> ParamValue();
  std::optional<uint16_t> FlagId();
  void RunCommand(ui::DialogWorker::Command command);
  // Reads one word of `table` at `index` on the worker; `show` gets it on
  // the GUI thread, or the "Error" box comes.
  // Reads one item; `field` (may be null) is empty while the read runs and
  // after it failed, never showing an earlier value.
  void Read(uint8_t table, uint16_t index, const char* field, std::function<void(uint16_t value)> show);
  void Write(uint16_t index, uint16_t value);
  void Validate(uint16_t index, bool flag);

  ui::Ui& ui_;
  HCmd* link_ = nullptr;
  ui::KeptWorker worker_;  // last: closed before the fields it uses go
};
