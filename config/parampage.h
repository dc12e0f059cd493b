// ParamPage: a configuration page described as data.
//
// A page is a PageSpec: its form, its read chain, its write chain, the
// commit that ends a send and the bindings of its controls to the image.
// The page runs the chains as jobs on a worker (the sheet's, or its own when
// it stands alone); the worker never touches a control: it works on a copy of the image and posts its status texts and
// its result to the GUI thread.
//
//   read  ("Get", and when the page opens): busy; "Receiving parameters ...";
//         [probe N]; each read range in order; "Success" or "Failure";
//         the image is shown in both cases, a field this read did not
//         fill empty and closed to input (ParamImage::Filled,
//         config/fieldgate.h) until a read fills it; idle.
//   send  ("Set" / "Send and Save to NVM"): the controls are gathered on the
//         GUI thread first, and a typed value out of its range is refused
//         with "Please Enter Number between a and b" before anything is sent;
//         then busy; when its turn comes: the restart-needed flag (the
//         first write goes out), "Sending parameters ..."; each
//         write range in order; the commit with its pauses; "Success" (the
//         image shown again) or "Failure"; idle.
// Each step runs only while all before it succeeded.
//
// Jobs (pagejobs.h): the pages of a sheet run their jobs one at a time on
// the sheet's worker. A job asked for while another page's job runs waits
// ("Waiting for <page>", the page's buttons gray); a request while the
// page's own job waits or runs is ignored (its buttons are gray).
//
// The send button stays unavailable until a read has returned every range:
// values never read (or read only in part) are never written back. Pages of
// one sheet share words (the flag blocks, the Mirot PHY words), so a page
// reads again each time it becomes the active page, the shown page reads
// again when another page's write ended, and a send goes only from a read
// no write of the sheet has outdated (ReadStamp): it writes what the modem
// holds, never an older image. A send refused for that says so
// (kSetOutdated) and the page reads again.
//
// A failure stays on screen: after a send or band change that failed, the
// status line keeps its failure text, and what a later read shows follows it
// ("Setting CENELEC A: failure | parameters read again: Success") until the
// user starts a job with a button. A job of the page's own that succeeded
// and outdated the page stays first through the read that follows it
// ("Setting CENELEC A: Success | parameters read again: Failure";
// outcomeline.h). A page reads at most once after a job of its own ended.
//
// Closing while a send runs (the sheet's Done) stops it between two
// commands; the opener's status log (PageContext::log) then says how many
// writes and which commits the modem confirmed ("General Parameters: closed
// while sending: 9 of 9 writes confirmed, commit 6 not confirmed - the
// parameters may not be saved to NVM").
//
// Bindings (the control names of the form):
//   Decimal   a word in decimal, 0..65535
//   Scaled    a word shown multiplied by `scale`; the typed number is divided
//             by it (integer division), 0..65535 x scale
//   Hex32     two words (low at index, high at index + 1) as one 32-bit value
//             in upper-case hexadecimal
//   PhyBytes  the 20 bytes of words 7..16 in the edits <control>1..20, two
//             hexadecimal digits each
//   Flag      a check box: item 0 or 1
//   Codes     a combo box of a code list; a value without an entry selects
//             the list's fallback; no selection keeps the value read. The
//             list follows the image at every show (Novar's "BC Tx Rate"
//             by flag 1025 as last read), never the one of an earlier read
//   Serial    the 16 serial-number edits <control>0..15 ("%02X", byte 0 at
//             <control>0), one hexadecimal byte each
// Every typed value goes through the shared check (ui/valuex.h): an edit
// that holds no number ("ZZ", an empty box) or one its field cannot hold is
// refused with its message, and nothing is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/catalogue.h"
#include "config/outcomeline.h"
#include "config/pagejobs.h"
#include "config/paramchain.h"
#include "ui/guiposter.h"
#include "ui/sheet.h"
#include "ui/ui.h"

class HCmd;
class HTx;
namespace ui {
class WorkKeeper;
}

namespace cfg {

enum class FieldKind : uint8_t { Decimal, Scaled, Hex32, PhyBytes, Flag, Codes, Serial };

struct FieldSpec {
  std::string control;
  FieldKind kind = FieldKind::Decimal;
  uint8_t table = kTableMain;
  uint16_t index = 0;
  uint32_t scale = 1;           // Scaled
  // Codes: the list for the image as read, chosen again at every show (a
  // flag of the image may choose between lists).
  std::function<CodeList(const ParamImage&)> codes;
  // Codes: the item (table, index) whose value chooses the list; a read that
  // did not return it shows no choice, as for the word itself.
  std::optional<std::pair<uint8_t, uint16_t>> listChosenBy;
};

struct PageSpec {
  ui::FormSpec form;
  std::vector<ParamRange> reads;
  std::vector<ParamRange> writes;
  bool probeMainLength = false;
  std::optional<uint8_t> commit;
  std::optional<uint8_t> thenCommit;  // sent after `commit` succeeded (with pauses)
  std::vector<FieldSpec> fields;
  bool commitPauses = true;    // the commit with its texts and pauses
  std::string getButton = "get";  // empty: the page has no "Get"
  std::string sendButton = "set";
  std::string status = "status";
};

// What the opener hands a page: the link, the restart-needed flag (set to 1
// when a send starts), how workers wait (tests pass a clock that does not
// sleep) and the Ui that runs the GUI thread.
struct PageContext {
  HCmd* link = nullptr;
  uint32_t* restartNeeded = nullptr;
  uint8_t chipGeneration = 0;
  int userLevel = 0;
  std::function<void(uint32_t ms)> pause;  // null: sleeps
  // Novar: the transmit engine whose profile takes a new band tone map, and
  // the tone-mask rate shown on the Advanced page (kept by the opener so
  // that it survives between openings; null: the page keeps its own).
  HTx* tx = nullptr;
  uint32_t* novarRate = nullptr;
  // The jobs of the sheet the page is in: its worker and its count of
  // writes (null: the page stands alone). GUI thread only.
  SheetJobs* sheet = nullptr;
  // The opener's status log, any thread (null: none): what a send or band
  // change stopped by closing did and did not do.
  std::function<void(const std::string& line)> log;
  // The opener's keeper of writes that closing may not cut (ui/workkeeper.h;
  // may be null).
  ui::WorkKeeper* keeper = nullptr;
};

// A Set or band change refused because the page's read is incomplete, or
// outdated by a write of another page since.
inline constexpr const char* kSetUnread = "Parameters not read - Get them first: failure";
inline constexpr const char* kSetOutdated = "Parameters changed by another page - read again, Set again: failure";

// Whether a page's image is still what the modem holds, as far as the pages
// of its sheet know. Every write of the sheet counts when it starts and when
// it ends. A read is current when no write of the sheet started, ran or
// ended during it, and none since. A page's own send keeps its image current
// (it wrote what it holds) unless another write of the sheet started or
// ended during it; a write that changes more than the page wrote (a band
// command) outdates it. GUI thread only.
class ReadStamp {
 public:
  explicit ReadStamp(SheetWrites* sheet) : sheet_(sheet) {}
  void ReadStarts() { started_ = Count(); }
  void ReadEnded(bool complete) {
    complete_ = complete;
    stamp_ = started_;
    // A write still running may change what was read.
    outdated_ = sheet_ != nullptr && sheet_->running > 0;
  }
  // The last read returned everything (it may be outdated since).
  bool Complete() const { return complete_; }
  // The image may differ from the modem's since the last read started.
  bool Outdated() const { return outdated_ || stamp_ != Count(); }
  // The last read returned everything and is not outdated: a send may go.
  bool Current() const { return complete_ && !Outdated(); }
  // Why a Set may not go (kSetUnread, kSetOutdated), or null when it may.
  const char* SetRefusal() const {
    if (!complete_) return kSetUnread;
    return Outdated() ? kSetOutdated : nullptr;
  }
  void WriteStarts(bool keepsImage = true) {
    keeps_image_ = keepsImage && Current();
    if (!keepsImage) outdated_ = true;
    Starts(sheet_);
    own_from_ = Count();
  }
  void WriteEnded() {
    const bool alone = Count() == own_from_;  // no other write started or ended meanwhile
    Ends(sheet_);
    if (keeps_image_ && alone) {
      stamp_ = Count();
    } else {
      outdated_ = true;
    }
  }

  // A write of the sheet by a page that keeps no image.
  static void Starts(SheetWrites* sheet) {
    if (sheet == nullptr) return;
    ++sheet->count;
    ++sheet->running;
  }
  static void Ends(SheetWrites* sheet) {
    if (sheet == nullptr) return;
    ++sheet->count;
    --sheet->running;
  }

 private:
  uint32_t Count() const { return sheet_ != nullptr ? sheet_->count : 0; }

  SheetWrites* sheet_;
  uint32_t started_ = 0;
  uint32_t stamp_ = 0;
  uint32_t own_from_ = 0;
  bool complete_ = false;
  bool outdated_ = false;
  bool keeps_image_ = false;
};

class ParamPage : public ui::PropertyPage {
 public:
  ParamPage(ui::Ui& ui, PageSpec spec, PageContext context);
  ~ParamPage() override;

  // A job of the page waits or runs.
  bool Busy() const { return jobs_.Busy(); }
  // True once a read returned every range.
  bool ReadComplete() const { return stamp_.Complete(); }
  // A whole read that no other page's write has outdated: "Set" is allowed.
  bool ReadCurrent() const { return stamp_.Current(); }
  const ParamImage& Image() const { return image_; }
  // GUI thread: stops the page's own worker (a page in a sheet: the sheet
  // stops its worker).
  void JoinWorker() { jobs_.Stop(); }

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  bool OnKillActive() override;
  void OnCancel() override;

  void StartRead();
  void StartSend();
  // A job of the page's own beyond its read and send (a band change, a
  // register access): it waits its turn like them. `write`: it writes to the
  // modem; the other pages of the sheet, and this one unless `keepsImage`,
  // read again before they write. At its end the page shows nothing itself
  // (`ended` does) but reads again once when the write outdated it; `ended`
  // reports the job's outcome with Fail or Succeed.
  struct OwnJob {
    bool write = false;
    bool keepsImage = true;
    std::function<bool()> starts;  // false: the job does not run
    std::function<void(std::stop_token)> work;
    std::function<void()> ended;
  };
  bool RunOwnJob(OwnJob job);
  // The shown page whose image is outdated reads again (once: nothing
  // happens while a job of the page waits or runs).
  void ReadAgainIfOutdated();
  // The job of the page failed: `text` stays on the status line; what a
  // later read shows follows it, until the user starts a job by a button.
  void Fail(const std::string& text);
  // The job of the page succeeded: `text` on the status line, and first on it
  // through the read that follows when the job outdated the page.
  void Succeed(const std::string& text);
  // The user started a job by a button: an earlier failure may go.
  void ClearFailure() { line_.Clear(); }
  // Image to controls, and controls to a copy of the image (false: refused).
  // A field the last read did not fill is shown empty (no tick, no choice)
  // and takes no input.
  void ShowParams();
  bool GatherParams(ParamImage& out);
  void SetStatus(const std::string& text);
  ui::Ui& Gui() { return ui_; }
  GuiPoster& Poster() { return poster_; }
  const PageContext& Context() const { return context_; }
  const PageSpec& Spec() const { return spec_; }

  // Page-specific extras run with the image on the GUI thread.
  virtual void AfterShow() {}
  // Controls the bindings do not cover, into the gathered image; false
  // refuses the send (the page has told the user why).
  virtual bool GatherExtra(ParamImage& /*out*/) { return true; }
  virtual void OnReadDone(bool /*ok*/) {}
  // Buttons of the page's own beyond "Get" and the send button, gray while
  // a job of the page waits or runs.
  virtual void EnableOwnButtons(bool /*enabled*/) {}
  // Hooks for a chain on the worker: status texts to the page, pauses that
  // end at `stop`.
  ChainHooks Hooks(std::stop_token stop);

 private:
  using Job = std::function<bool(ParamImage& image, const ChainHooks& hooks)>;
  void Run(const char* startText, ParamImage image, Job job, bool send);
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  void Pause(uint32_t ms, std::stop_token stop);
  void EnableSerial(bool enabled);
  void EnableButtons(bool enabled);
  bool Filled(const FieldSpec& f) const;
  // The controls of a field, and their state: empty and closed when the last
  // read did not fill the field (config/fieldgate.h).
  static std::vector<std::string> FieldControls(const FieldSpec& f);
  void GateControls(const FieldSpec& f);

  ui::Ui& ui_;
  PageSpec spec_;
  PageContext context_;
  ParamImage image_;
  ReadStamp stamp_;
  bool active_ = false;  // the sheet's active page
  bool serial_open_ = true;  // the serial-number edits take input (no job runs)
  OutcomeLine line_;     // a job's outcome that stays first on the status line
  GuiPoster poster_;  // drops queued updates once the page is gone
  PageJobs jobs_;     // last: stopped before the fields its jobs use go
};

}  // namespace cfg
