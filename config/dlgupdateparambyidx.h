// CDlgUpdateParamByIdx ("Update Parameter By Index"): reads or writes one
// item of any parameter table by table number and index, in the local modem
// or, with "Update Remote Station" ticked, in the node "Node ID" through the
// remote-command channel; "Save and Exit" commits (selector 6) where
// something was written (the local modem, and each node written to, whatever
// "Node ID" holds by then) and closes.
//
// Item widths follow the table: tables 13 (u32) and 14 (IEEE single float)
// carry 4 bytes an item, local and remote alike; every other table a 16-bit
// word. Table 5 holds one 16-byte item that no 4-byte value can carry: it is
// refused here. Typed numbers are checked whole before anything is sent: a
// table above 255, an index above 65535, a node id outside 1..65535 or a
// value outside its item (0..65535 for words, 0..4294967295 for table 13, a
// finite single float for table 14) is refused in the status line; text
// that is no number does nothing. A value a read showed ("7 (dec: 7, hex:
// 7)") is taken as its leading number, so that Read then Set writes back
// what was read.
//
// The commands run on the dialog's worker ("Set", "Read", "Save and Exit"
// and the Table, Index, Value, remote and Node ID fields unavailable
// meanwhile); the status is shown when a command has ended. A read says
// "Reading" and empties "Value" as it starts: the value shown is the one
// this read returned, with the address it answers in the status ("Done:
// table 6, index 24"), and a failed read ("Read Error", or "Read Error: not
// connected" when the port is closed) leaves it empty.
// When the dialog opens, the worker first reads table 6 index 773 of the
// local modem and marks the remote commands' packets encrypted by its value
// (left as it was when the read fails). "Save and Exit" closes once its
// commits have ended; closing otherwise stops a read that still waits. A
// write ("Set") or a commit is one command and is never cut: closing while
// it is on its way hands it to the opener's keeper (ui/workkeeper.h); it
// runs to its end and the opener's status log tells how it ended ("Update
// Parameter By Index: table 6 index 24 written, not saved", "... Write
// Error", "... saved", "... Save Error").
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/form.h"
#include "ui/ui.h"
#include "ui/workkeeper.h"

class HCmd;
class RemoteHCmd;

namespace bypidx {

inline constexpr const char* kDone = "Done";
inline constexpr const char* kReadError = "Read Error";
inline constexpr const char* kReading = "Reading";
// A read that failed because the port is closed.
inline constexpr const char* kReadNotConnected = "Read Error: not connected";
inline constexpr const char* kWriteError = "Write Error";
inline constexpr const char* kSaveError = "Save Error";
inline constexpr const char* kSaving = "Saving";
inline constexpr const char* kTableRange = "Table must be 0 to 255";
inline constexpr const char* kIndexRange = "Index must be 0 to 65535";
inline constexpr const char* kNodeRange = "Node ID must be 1 to 65535";
inline constexpr const char* kSerialTable = "Table 5 holds one 16-byte item: not available here";
inline constexpr uint8_t kCommitSelector = 6;
inline constexpr uint16_t kEncryptFlag = 773;  // table 6

// The value text of a read item of `table` (4 bytes: tables 13 and 14).
std::string ShowItem(uint8_t table, uint32_t item);
// The status of a read that answered: "Done: table 6, index 24" (", node 5"
// for a remote one).
std::string ReadDone(uint8_t table, uint16_t index, std::optional<uint16_t> node);
// The number to take from a value box: the leading number of the form a
// read shows ("7" of "7 (dec: 7, hex: 7)"); any other text whole.
std::string_view ShownNumber(std::string_view text);

}  // namespace bypidx

class CDlgUpdateParamByIdx : public ui::Form {
 public:
  explicit CDlgUpdateParamByIdx(ui::Ui& ui);

  virtual int DoModal(HCmd* link, RemoteHCmd* remoteLink);
  // The links of a dialog shown without DoModal.
  void SetLinks(HCmd* link, RemoteHCmd* remoteLink);
  // The opener's keeper of a write that outlives the dialog (may be null).
  void SetKeeper(ui::WorkKeeper* keeper) { worker_.SetKeeper(keeper); }
  bool Busy() const { return worker_.Busy(); }

 protected:
  void OnInitDialog() override;
  void OnOK() override { OnSet(); }

 private:
  void OnRead();
  void OnSet();
  void OnSaveAndExit();
  void OnRemoteCheck();

  struct Address {
    uint8_t table;
    uint16_t index;
    std::optional<uint16_t> node;  // remote
  };
  // The boxes' address, or nullopt (a refusal shown, or no number typed).
  std::optional<Address> ReadAddress();
  // The value box as the item of `table`; nullopt as above.
  std::optional<uint32_t> ReadValue(uint8_t table);
  // The road of every command: on the worker, the buttons and the fields
  // unavailable.
  void RunCommand(ui::DialogWorker::Command command);
  void EnableFields(bool enabled);

  ui::Ui& ui_;
  HCmd* link_ = nullptr;
  RemoteHCmd* remote_ = nullptr;
  bool written_locally_ = false;
  std::set<uint16_t> written_nodes_;  // remote nodes written since the last save
  ui::KeptWorker worker_;  // last: closed before the fields it uses go
};
