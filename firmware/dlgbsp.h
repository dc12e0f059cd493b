// DlgBSP: the modal "BSP" dialog (264), an engineer's bench for the modem's
// boot-strap program: write a .bin file to memory or flash, read a memory or
// flash range into a .bin file, erase flash sectors or the two
// configuration sectors (8 and 16), ping, and choose whether the hello is
// answered.
//
// Input rules: addresses are hexadecimal (at most 8 digits); bit 31 or the
// "FLASH" box makes a flash address. A range stays on its side: memory below
// 80000000 (H), flash up to FFFFFFFF (H). A read is 1 to kMaxRead bytes,
// sectors are 0 to 255. Flash writes, sector erases and Erase Config are
// confirmed first. Bad input gets a message and sends nothing.
//
// Test and Read say why they failed; Enter BSP answers the boot-strap
// program's hello from then on (ticking "Answer BSP NOP") and says whether
// the program answers yet, or that a reset of the modem brings it.
//
// Each operation runs on the dialog's one worker (the channel serialises the
// commands anyway); the operation buttons are disabled meanwhile. OK or
// Cancel stop and join a running operation before the dialog ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/dialogworker.h"
#include "firmware/hbspcmd.h"
#include "ui/form.h"
#include "ui/ui.h"

class DlgBSP : public ui::Form {
 public:
  static constexpr uint32_t kChunk = 128;           // bytes per write or read
  static constexpr uint32_t kMaxRead = 0x1000000;   // bytes of one read (16 MiB)
  static constexpr uint8_t kConfigSectors[2] = {8, 16};

  explicit DlgBSP(ui::Ui& ui);
  ~DlgBSP() override;

  // Clears the loaded file, stores the channel (which must stay until this
  // returns) and runs the dialog.
  int DoModal(HBSPCmd* bsp);
  // True while an operation runs.
  bool Busy() const { return worker_.Busy(); }

  // A hexadecimal address of 32 bits (an optional 0x), or nullopt.
  static std::optional<uint32_t> ParseHex(const std::string& text);
  // A whole decimal number within [min, max] (no sign), or nullopt.
  static std::optional<uint32_t> ParseDecimal(const std::string& text, uint32_t min, uint32_t max);
  // Whether `count` bytes from `address` stay on one side (see above);
  // `flash` tells which side the address is on.
  static bool RangeFits(uint32_t address, uint64_t count, bool& flash);
  // The status of a read that failed after `came` of `asked` bytes, with
  // why; nothing is saved then.
  static std::string ReadFailure(uint32_t came, uint32_t asked, HBSPCmd::ReadEnd why);

  // What the status says when the boot-strap program does not answer, and
  // the two ends of Enter BSP.
  static constexpr const char* kNoAnswer =
      "no answer from the boot-strap program (it runs after a reset of the modem: Enter BSP)";
  static constexpr const char* kInBsp = "Success - the boot-strap program answers";
  static constexpr const char* kResetToEnter =
      "No answer from the boot-strap program yet: reset the modem (its hello is answered now)";

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnBrowse();
  void OnWrite();
  void OnRead();
  void OnErase();
  void OnEraseConfig();
  void OnTest();
  void OnEnter();
  void OnAnswer();
  static std::string Fail(const char* why);
  // Reads the address box `name` (and its FLASH box); nullopt after a message.
  std::optional<uint32_t> GatherAddress(const char* name, const char* flashBox, uint64_t count);
  bool Confirm(const std::string& question);
  void Run(std::function<bool(std::stop_token)> operation, bool showResult = true);
  // Runs `operation` and shows the text it returns (none when empty).
  void RunWithText(std::function<std::string(std::stop_token)> operation);
  void SaveRead(std::vector<uint8_t> bytes);
  void SetProgress(int percent);
  void SetStatus(const std::string& text);
  void Close(int result);

  ui::Ui& ui_;
  HBSPCmd* bsp_ = nullptr;
  std::vector<uint8_t> file_;
  firmware::DialogWorker worker_;  // last: stopped before the rest goes away
};
