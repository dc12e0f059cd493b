// The EEPROM sheet "EEPROM Module": pages that collect and check input for
// the modem's EEPROM storage (StorageCtl) and show its progress.
//   DlgEEPROMApl    "EEPROM Application Shell Control"  every level
//   DlgEEPROMRaw    "EEPROM Raw Data - Files"           level 3 only
//   DlgEEPROMBin    "EEPROM Raw Data - Binary"          level 3 only
//   DlgEEPROMErase  "EEPROM Erase"                      level 3 only
//
// Input is read strictly: a number field holds only digits of its base (at
// most its width), so "1G" is refused rather than read as 1; sizes of 0 are
// refused, and so is a descriptor index the modem does not hold (past 8);
// every write and erase of EEPROM data asks first. A read's
// destination that is a folder, a FIFO or a device is refused by name before
// anything is read.
//
// Threads. StorageCtl runs one job at a time on its own thread and calls the
// pages' progress and busy hooks from there. A hook only records the state
// (busy flag) and posts the control changes to the GUI thread; posts still
// queued when the sheet is gone are dropped. While a job runs every page's
// action buttons are disabled and "Done" is refused ("Operation in
// Progress"). The sheet registers the hooks when it is built and removes
// them when it is destroyed; StorageCtl outlives it.
//
// The descriptor read and write (the application page's "Read", "Write" and
// its index spin) wait for the modem: they run on the page's worker, the
// page's action buttons and the spin unavailable meanwhile, and the fields
// are filled once the read has ended. A descriptor write counts as a storage
// job (Done refused); closing the sheet while a read waits stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/storagectl.h"
#include "ui/dialogworker.h"
#include "ui/guiposter.h"
#include "ui/sheet.h"
#include "ui/ui.h"

namespace eeprom {

// A number typed in a field, read by the shared check (ui/valuex.h): blanks
// around it allowed, then at most maxDigits characters of the base (hex may
// start "0x") and nothing else.
std::optional<uint32_t> ParseNumber(const std::string& text, int base, std::size_t maxDigits);
// Whether the file name ends in ".<lower>" or ".<upper>" (exactly).
bool HasExtension(const std::string& path, const char* lower, const char* upper);
// The typed hexadecimal data: whitespace dropped, then pairs of digits.
// Empty on success with `error` cleared; otherwise `error` names the fault.
std::vector<uint8_t> ParseHexData(const std::string& text, std::string& error);

inline constexpr const char* kDefaultBlockSize = "40";  // hex: 64 bytes per write command
inline constexpr const char* kConfirmWrite = "This Operation will Overwrite the Exist Data, Continue?";
inline constexpr const char* kConfirmWriteCaption = "Confirm Write Operation";
inline constexpr const char* kConfirmErase = "This Operation will Erase the Exist Data, Continue?";
inline constexpr const char* kConfirmEraseCaption = "Confirm Erase Operation";
inline constexpr const char* kBusy = "Operation in Progress";
inline constexpr const char* kOddHex = "Odd number of characters in hex string";
inline constexpr const char* kBadHex = "Invalid character in hex string";
inline constexpr const char* kNoData = "No Data to Write";

}  // namespace eeprom

class CPropSheetEEPROM;

// What every page shares: the storage, the busy state and the posts.
class EepromPage : public ui::PropertyPage {
 public:
  EepromPage(const ui::FormSpec& spec, ui::Ui& ui, StorageCtl& storage);
  bool Busy() const { return busy_.load(); }

 protected:
  friend class CPropSheetEEPROM;
  // The page's action buttons, disabled while a job runs.
  virtual std::vector<const char*> ActionButtons() const = 0;
  void OnSetActive() override;
  // Hooks (storage thread).
  static void BusyHook(void* ctx, uint32_t on);
  static void ProgressHook(void* ctx, uint32_t total, uint32_t left);
  void PostProgress(const std::string& bar, uint32_t total, uint32_t left);
  void ApplyBusy();
  // Shows an input error (caption "Error", error icon).
  void Refuse(const std::string& text);
  bool Confirm(const char* text, const char* caption);
  // The field's number, or the refusal with `message`.
  std::optional<uint32_t> Field(const char* name, int base, std::size_t digits, const char* message,
                                bool zeroAllowed = true);

  ui::Ui& ui_;
  StorageCtl& storage_;
  std::atomic<bool> busy_{false};
  GuiPoster poster_;
};

class DlgEEPROMApl : public EepromPage {
 public:
  DlgEEPROMApl(ui::Ui& ui, StorageCtl& storage);
  void OnBrowse();
  void OnWrite();
  void OnVerify();
  void OnDescriptorWrite();
  void OnDescriptorRead();
  void OnSpin();
  bool DescriptorBusy() const { return descriptor_.Busy(); }
  // GUI thread: stops a descriptor command that still waits.
  void StopDescriptor() { descriptor_.Stop(); }

 protected:
  std::vector<const char*> ActionButtons() const override;
  void OnSetActive() override;

 private:
  void ReadDescriptor(uint8_t index);
  // Runs a descriptor command on the worker, the controls unavailable.
  void RunDescriptorCommand(ui::DialogWorker::Command command);

  ui::DialogWorker descriptor_;  // last: joined before the fields it uses go
};

class DlgEEPROMRaw : public EepromPage {
 public:
  DlgEEPROMRaw(ui::Ui& ui, StorageCtl& storage);
  void OnWriteBrowse();
  void OnWrite();
  void OnReadBrowse();
  void OnRead();
  static void ReadProgressHook(void* ctx, uint32_t total, uint32_t left);

 protected:
  std::vector<const char*> ActionButtons() const override;
  void OnSetActive() override;
};

class DlgEEPROMBin : public EepromPage {
 public:
  DlgEEPROMBin(ui::Ui& ui, StorageCtl& storage);
  void OnUseHex();
  void OnWrite();

 protected:
  std::vector<const char*> ActionButtons() const override;
  void OnInitDialog() override;
};

class DlgEEPROMErase : public EepromPage {
 public:
  DlgEEPROMErase(ui::Ui& ui, StorageCtl& storage);
  void OnErase();

 protected:
  std::vector<const char*> ActionButtons() const override;
  void OnSetActive() override;
};

// The sheet with its pages: the application page always, the raw, binary
// and erase pages for user level 3. Registers the hooks with the storage.
class CPropSheetEEPROM : public ui::PropertySheet {
 public:
  CPropSheetEEPROM(ui::Ui& ui, StorageCtl& storage, int userLevel);
  ~CPropSheetEEPROM() override;
  // Runs the sheet; returns once it closed and no command of a page waits.
  int DoModal();

  DlgEEPROMApl& Application() { return apl_; }
  DlgEEPROMRaw& Raw() { return raw_; }
  DlgEEPROMBin& Binary() { return bin_; }
  DlgEEPROMErase& Erase() { return erase_; }
  bool AnyBusy() const;

 protected:
  void OnInitDialog() override;
  void OnCancel() override;

 private:
  static void MessageHook(void* ctx, const char* text, const char* caption, StorageIcon icon);

  ui::Ui& ui_;
  StorageCtl& storage_;
  DlgEEPROMApl apl_;
  DlgEEPROMRaw raw_;
  DlgEEPROMBin bin_;
  DlgEEPROMErase erase_;
  GuiPoster poster_;
};
