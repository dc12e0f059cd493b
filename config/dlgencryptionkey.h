// DlgEnc: gives the local modem a new 16-byte encryption key with its key
// counter and key type.
//
// Key record (17 bytes, the payload of HCmd::SetEncryptionKey):
//   offset  size  field
//   0       1     key counter, 0..255
//   1       16    key bytes 0..15
// Key type 0 ("DLL ") goes out as type 2 op 14, any other ("Active NSK") as
// type 3 op 12.
//
// The key is a secret: its sixteen boxes echo dots until "Show Key" is
// ticked, it is never written to a status line, trace or file, and the
// dialog wipes its copy of the record after sending and the boxes after a
// successful send and when it closes. The boxes show byte 15 at the left down
// to byte 0 at the right.
//
// "Set" sends on the dialog's worker (up to 20000 ms; "Set" unavailable
// meanwhile). A key is never cut half-way: closing the dialog while it is
// on its way hands the send to the opener's keeper (ui/workkeeper.h), and
// its outcome goes to the opener's status log ("Encryption key: Update
// Successful" or "Encryption key: Update Failed").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/form.h"
#include "ui/workkeeper.h"
#include "ui/ui.h"

class HCmd;

namespace enckey {

inline constexpr std::size_t kKeyBytes = 16;
inline constexpr std::size_t kRecordSize = 1 + kKeyBytes;
using Record = std::array<uint8_t, kRecordSize>;

// Texts of the dialog.
inline constexpr const char* kConfirm = "Encryption key will be replaced.  Continue?";
inline constexpr const char* kConfirmCaption = "Confirm Set Operation";
inline constexpr const char* kWrongKey = "Wrong Key Format";
inline constexpr const char* kWrongCounter = "Wrong Counter Format Should be Between 0 to 255";
inline constexpr const char* kSuccess = "Update Successful";
inline constexpr const char* kFailure = "Update Failed";

// One key box: one or two hexadecimal digits (blanks around them allowed);
// anything else, an empty box included, is not a key byte.
std::optional<uint8_t> ParseKeyByte(const std::string& text);
// The counter box: decimal 0..255, an empty box counts as 0.
std::optional<uint8_t> ParseCounter(const std::string& text);
// Overwrites `count` bytes so that the compiler cannot drop the stores.
void Wipe(void* bytes, std::size_t count);

}  // namespace enckey

class DlgEnc : public ui::Form {
 public:
  explicit DlgEnc(ui::Ui& ui);
  ~DlgEnc() override;
  // Stores the link (it must be present) and runs the dialog.
  virtual int DoModal(HCmd* link);
  // The link of a dialog shown without DoModal.
  void SetLink(HCmd* link) { link_ = link; }
  // The opener's keeper of a send that outlives the dialog (may be null).
  void SetKeeper(ui::WorkKeeper* keeper) { worker_.SetKeeper(keeper); }

  // Name of the box of key byte i (byte 0 is the rightmost box).
  static std::string KeyBoxName(std::size_t byte);

  void OnSet();
  void OnReveal();
  bool Busy() const { return worker_.Busy(); }

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void ClearKeyBoxes();

  ui::Ui& ui_;
  HCmd* link_ = nullptr;
  enckey::Record record_{};
  ui::KeptWorker worker_;  // last: closed before the fields it uses go
};
