// DlfFactoryDefaultUser ("Factory Defaults"): the modem's factory values as a
// form. Table 8 holds each parameter's factory value, table 9 (same layout) a
// marker per parameter: a word counts as set when its marker is not 0xFF, a
// flag when its marker is not 0. A factory value is written once: the form
// shows the set ones read-only with their value and leaves the others empty
// and editable.
//
// Read ("Reload", and after every Set): tables 8 and then 9 in five blocks
// each (0-103, 104-187, and the flag words at 256, 512, 768, 16 items each);
// every block must come back whole, else the read stops, the status says
// "Read Failed" and every field stays disabled (a form shown from markers
// that were not read could offer a set value for writing again) and empty:
// no value of an earlier read, none typed, is shown or exported beside it.
//
// Set: everything typed is checked first, and a single bad field refuses the
// whole Set with nothing written (a number that does not fit its word, text
// that is no number, a serial word with one byte typed). The confirmation
// lists what will be written; the writes go one word each to table 8 in the
// fixed order of the field table (words, lists, flags, serial words), only
// for fields not set yet. Writes that fail are listed in one "Error" box and
// the status says "Set Failed"; otherwise "Set Done".
//
// Export: 4-byte records (u16 index or flag id, u16 value, little-endian), no
// header, for every field holding a value, set or not, in the order of Set.
// The node key stays out of the file unless "Include Node Key" is ticked and
// the user confirms the warning; a file with the key is made owner-only.
// A set node key is shown masked.
//
// The reads and writes run on the dialog's worker: the fields, "Set",
// "Reload" and "Export to File" are unavailable meanwhile, and the form shows
// what was read once the worker has ended. Boxes and the file dialog stay on
// the GUI thread. The dialog ends through its close box (or Esc) with IDOK;
// closing stops a read that still waits. The writes of a Set are never cut:
// closing while they go out hands them to the opener's keeper
// (ui/workkeeper.h); they run to their end and their outcome goes to the
// opener's status log ("Factory Defaults: Set Done", or "Set Failed" with
// the values not written); the read after them is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/workkeeper.h"
#include "ui/ui.h"

class HCmd;

namespace fdu {

enum class Kind : uint8_t { Word, List, Flag, Serial };

// One field of the form. Serial: the word at `index` (96..103) shown in two
// boxes; `name` is the high byte's box, `low` the low byte's.
struct Field {
  Kind kind;
  const char* label;
  const char* name;
  uint16_t index;  // table-8 index, or flag id
  const char* low = nullptr;
};

// Every field in the order Set writes and the export lists them.
std::span<const Field> Fields();

// Positions in the value and marker images: 0-187 the words, then the three
// flag words' 16 ids each.
inline constexpr std::size_t kImageWords = 236;
// The image position of an index or flag id; -1 for none.
int ImagePosition(uint16_t index);

// One word that Set would write (or the export would list).
struct Entry {
  const Field* field;
  uint16_t value;
};

// What the export file holds for these entries.
std::vector<uint8_t> ExportBytes(std::span<const Entry> entries);

inline constexpr const char* kReadDone = "Read Done";
inline constexpr const char* kReadFailed = "Read Failed";
inline constexpr const char* kSetDone = "Set Done";
inline constexpr const char* kSetFailed = "Set Failed";
inline constexpr const char* kReloadDone = "Reload Done";
inline constexpr const char* kExportDone = "Export Done";
inline constexpr const char* kExportFailed = "Export Failed";
inline constexpr const char* kConfirmText = "This Operation will Set Factory Defaults";
inline constexpr const char* kConfirmCaption = "Confirm Set Operation";
inline constexpr const char* kKeyWarning =
    "The file will hold the node key in the clear.\nInclude the node key?";

}  // namespace fdu

class DlfFactoryDefaultUser : public ui::Form {
 public:
  explicit DlfFactoryDefaultUser(ui::Ui& ui);

  // Set by the caller before the dialog runs: 0 Kavel, 1 Mirot, 2 Novar.
  void SetChipGeneration(uint8_t generation) { generation_ = generation; }

  // Stores the link and runs the dialog.
  virtual int DoModal(HCmd* link);
  void SetLink(HCmd* link) { link_ = link; }
  // The opener's keeper of writes that outlive the dialog (may be null).
  void SetKeeper(ui::WorkKeeper* keeper) { worker_.SetKeeper(keeper); }
  bool Busy() const { return worker_.Busy(); }

 protected:
  void OnInitDialog() override;
  void OnOK() override { OnSet(); }
  void OnCancel() override { EndDialog(ui::IDOK); }

 private:
  void OnSet();
  void OnReload();
  void OnExportToFile();

  // Tables 8 and 9 as read (worker): whole, or ok false.
  struct Images {
    bool ok = false;
    std::array<uint16_t, fdu::kImageWords> values{};
    std::array<uint16_t, fdu::kImageWords> markers{};
  };
  static Images ReadImages(HCmd* link, std::stop_token stop);
  // Reads on the worker; `shown` runs on the GUI thread with the outcome
  // once the form shows it.
  void StartRead(std::function<void(bool ok)> shown);
  // GUI thread: the form from a read; false when it failed.
  bool ShowRead(const Images& read);
  void ShowImages();
  void DisableFields();
  bool IsSet(const fdu::Field& f) const;
  // The entries the fields hold (set ones too when `withSet`), or the
  // refusals; `withKey`: the node key words are listed.
  struct Gathered {
    std::vector<fdu::Entry> entries;
    std::vector<std::string> refusals;
  };
  Gathered Gather(bool withSet, bool withKey);
  std::string Describe(const fdu::Entry& e) const;

  ui::Ui& ui_;
  HCmd* link_ = nullptr;
  uint8_t generation_ = 0;
  bool image_read_ = false;
  std::array<uint16_t, fdu::kImageWords> values_{};
  std::array<uint16_t, fdu::kImageWords> markers_{};
  ui::KeptWorker worker_;  // last: closed before the fields it uses go
};
