// DlgRFMain: the "RF" window (dialog 261). PLC nodes of the powerline
// network report the RF remotes they hear to the host in data packets on
// port 2; the window keeps one row per remote, acknowledges every report,
// sends the commands Poll, Clear Counter, Start Periodic and Stop Periodic to
// the selected remotes through their PLC nodes, and shows the value a remote
// answers.
//
// Port-2 payloads (byte k is payload byte k):
//   report           PLC node -> host   0: not read; 1: 4; 2: kind (0 valid,
//                                       1 invalid); 3: RF link id; 4, 5: high 16
//                                       bits of the serial number, low byte
//                                       first; 6, 7: low 16 bits, low byte first
//   acknowledgement  host -> PLC node   the whole report with byte 1 = 5, to the
//                                       report's originator on port 2
//   command          host -> PLC node   0: RF link id; 1: 2; 2: command (RfCommand)
//   response         PLC node -> host   0: RF link id; 1: 2; 2, 3: value, high byte first
// Every packet goes out as a single packet of the transmit engine with a
// zeroed profile: destination node id, addressing 1, service 1, priority 1,
// gain 7, hops 8, port 2.
//
// Rules of the packet hook, in order:
//   1. Only records on port 2 are looked at.
//   2. A report (byte 1 = 4) of at least 8 bytes: kind 0 (valid) rewrites the
//      row that has its serial number with the PLC node, link id, "Valid" and
//      "N/A", or appends one; kind 1 (invalid) marks the row that has its
//      serial number and PLC node "Invalid" (its last value stays). Both are
//      acknowledged, also when the list did not change; other kinds are not.
//   3. A response (byte 1 = 2) of at least 4 bytes writes its value into the
//      row of its link id and PLC node.
//   4. Anything else, shorter payloads included, is ignored.
// The list only grows: a remote keeps its row after "Invalid".
//
// A command asks its remote for a value: from the click the row's value
// reads "Waiting..." (an earlier value is not shown beside it), then the
// answer's value, or "No answer" once its answer time has passed without
// one (the window's answer timer looks every kAnswerTickMs).
//
// Answers. A response carries no echo of its command: only its PLC node and
// link id tie it to the command sent there. The commands to one remote
// follow the ledger of owed answers (link/answerledger.h), keyed by PLC node
// and link id (the four commands are one kind: their responses look alike):
// every command owes one response for each try of its data request, written
// before that try leaves (a try the local modem refused is taken back), and
// one command is open per remote
// at a time: a command other than the one owed waits in the queue (other
// packets go on) until every response owed by that remote came or is past
// its horizon (kHorizonTimeouts of the answer time). A response answers the
// command open; it shows only while the row awaits it (from when the
// transmit engine has taken it, for kAnswerMs; the constructor may pass
// another time), else it is dropped, so that a late Poll value never shows
// after Clear Counter. A response from a remote with nothing owed is shown
// as it comes.
//
// Threads: the hook runs on the reception engine's indication thread; it
// changes the rows under the window's lock and posts the list's update to
// the GUI thread. Acknowledgements, commands and the title's address refresh
// go out in order from the window's worker (ui::DialogWorker, its standing
// loop started by Initialize on the GUI thread), so that neither reception
// nor the GUI waits for the modem; each packet counts as a dialog's job on
// the link while it goes (ui::DialogJobs); its wait for the next packet and
// the packet's own commands end at the worker's stop. The owner calls Stop
// while the link objects still exist (it removes the hook and stops the
// worker); the destructor stops it too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "link/answerledger.h"
#include "link/owedrequest.h"
#include "ui/dialogworker.h"
#include "ui/form.h"
#include "ui/guiposter.h"

class IRec;
class HTx;
class HCfg;
class HCmd;
struct RxPacketRecord;

// Wire values of the command byte.
enum RfCommand : uint8_t { kRfPoll = 0, kRfClearCounter = 1, kRfStartPeriodic = 2, kRfStopPeriodic = 3 };

class DlgRFMain : public ui::Form {
 public:
  static constexpr uint16_t kPort = 2;
  static constexpr uint8_t kReportMarker = 4;
  static constexpr uint8_t kAckMarker = 5;
  static constexpr uint8_t kCommandMarker = 2;  // commands and responses
  static constexpr std::size_t kReportSize = 8;    // bytes read of a report
  static constexpr std::size_t kResponseSize = 4;  // bytes read of a response

  // One remote as listed.
  struct Row {
    uint16_t plcNode = 0;
    uint8_t linkId = 0;
    uint32_t serial = 0;
    bool valid = true;
    bool hasValue = false;  // false: "N/A", "Waiting..." or "No answer"
    uint16_t value = 0;
    bool waiting = false;   // a command to it awaits its answer
    bool noAnswer = false;  // the last command's answer did not come
    // When the awaited answer can no longer come; unset while the command
    // waits its turn to go.
    std::optional<AnswerLedger::Clock::time_point> answerBy;
  };

  // How long a command's response is awaited (ms), and how many of those a
  // command stays owed (the horizon).
  static constexpr uint32_t kAnswerMs = 10000;
  static constexpr uint32_t kHorizonTimeouts = 3;
  static constexpr int kAnswerTimer = 1;
  static constexpr uint32_t kAnswerTickMs = 250;

  explicit DlgRFMain(ui::Ui& ui, uint32_t answerMs = kAnswerMs);
  ~DlgRFMain() override;

  // GUI thread: stores the link objects, starts the sender and installs the
  // RF packet hook in `rec`.
  void Initialize(IRec* rec, HTx* tx, HCfg* cfg, HCmd* cmd);
  // GUI thread: removes the hook and stops the sender; packets not yet sent
  // are dropped. Idempotent.
  void Stop();

  // The packet hook (any thread).
  static void OnPacket(void* ctx, const RxPacketRecord* record);
  // The serial number of a report payload (at least 8 bytes).
  static uint32_t ReportSerial(const uint8_t* payload);

  std::vector<Row> Rows() const;
  // Responses dropped: they paid a command no row awaits any more.
  uint32_t DroppedAnswers() const;
  // Waits until every packet queued so far has been handed to the transmit
  // engine (or the sender stopped, or never started).
  void WaitSent();

 protected:
  void OnInitDialog() override;
  void OnCancel() override { Hide(); }

 private:
  void OnReportValid(uint16_t plcNode, uint8_t linkId, uint32_t serial);
  void OnReportInvalid(uint16_t plcNode, uint8_t linkId, uint32_t serial);
  void OnResponse(uint8_t linkId, uint16_t plcNode, uint16_t value);
  void SendReportAck(uint16_t plcNode, const uint8_t* payload, std::size_t size);
  void SendRfCommand(uint8_t linkId, uint16_t plcNode, uint8_t command);
  void Send(uint16_t destination, std::vector<uint8_t> payload);
  // Sender thread: one packet to the transmit engine. `debts` (may be
  // null) owes the remote's answer for each try of its data request;
  // returns the tries that may have put it on the air (0 without debts).
  uint8_t SendNow(uint16_t destination, const std::vector<uint8_t>& payload,
                  PacketDebts<std::mutex>* debts = nullptr);
  void CommandSelected(uint8_t command);
  void UpdateTitle();
  void ShowRows();
  // The rows of `key` await a command's answer (from the click); once it
  // went out, until `answerBy` (any thread).
  void Awaiting(uint64_t key);
  void AnswerBy(uint64_t key, AnswerLedger::Clock::time_point answerBy);
  // GUI thread (the answer timer): rows whose answer time has passed.
  void OnAnswerTick();
  // A packet to send; a command names its remote (key) and command (print),
  // and waits in the queue while another command to that remote is owed.
  struct Job {
    std::function<void()> send;
    bool command = false;
    uint64_t key = 0;
    uint64_t print = 0;
  };
  static uint64_t RemoteKey(uint16_t plcNode, uint8_t linkId) { return uint64_t{plcNode} << 8 | linkId; }
  void Enqueue(std::function<void()> job);
  void Enqueue(Job job);
  // Under jobs_lock_: the first job that may go now, or none and how long
  // until one may.
  std::optional<std::size_t> ReadyJobLocked(AnswerLedger::Clock::duration* wait);
  void SenderLoop(std::stop_token stop);

  ui::Ui& ui_;
  GuiPoster poster_;

  mutable std::mutex lock_;  // rows and link objects
  std::vector<Row> rows_;
  IRec* rec_ = nullptr;
  HTx* tx_ = nullptr;
  HCfg* cfg_ = nullptr;
  const uint32_t answer_ms_;
  // The commands owed per remote, and the one each remote's row awaits
  // (until when); ledger_lock_ is taken alone or inside jobs_lock_.
  struct Awaited {
    uint64_t key = 0;
    uint64_t print = 0;
    AnswerLedger::Clock::time_point until = AnswerLedger::Clock::time_point::max();
  };
  mutable std::mutex ledger_lock_;
  AnswerLedger ledger_{kHorizonTimeouts};
  std::vector<Awaited> awaited_;
  // Under ledger_lock_: the entry of `key` still awaited at `now`, if any.
  Awaited* AwaitedLocked(uint64_t key, AnswerLedger::Clock::time_point now);
  uint64_t answers_ = 0;  // responses that paid a command, under jobs_lock_: a held command may go

  mutable std::mutex jobs_lock_;
  std::condition_variable_any jobs_changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;      // a job runs
  bool sending_ = false;   // the sender loop runs
  bool stopping_ = false;  // Stop was called: nothing is queued any more
  ui::DialogWorker sender_;  // last: stopped before the fields it uses go
};
