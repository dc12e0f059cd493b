// ParamPage: a configuration page described as data.
//
// A page is a PageSpec: its form, its read chain, its write chain, the
// commit that ends a send and the bindings of its controls to the image.
// The page runs the chains on a worker thread; the worker never touches a
// control: it works on a copy of the image and posts its status texts and
// its result to the GUI thread.
//
//   read  ("Get", and when the page opens): busy; "Receiving parameters ...";
//         [probe N]; each read range in order; "Success" or "Failure";
//         the image is shown in both cases; idle.
//   send  ("Set" / "Send and Save to NVM"): the controls are gathered on the
//         GUI thread first, and a typed value out of its range is refused
//         with "Please Enter Number between a and b" before anything is sent;
//         then busy; the restart-needed flag; "Sending parameters ..."; each
//         write range in order; the commit with its pauses; "Success" (the
//         image shown again) or "Failure"; idle.
// Each step runs only while all before it succeeded. A request while busy
// is ignored.
//
// The send button stays unavailable until a read has returned every range:
// values never read (or read only in part) are never written back. Pages of
// one sheet share words (the flag blocks, the Mirot PHY words), so a page
// reads again each time it becomes the active page, and its send stays
// refused while another page of the sheet wrote since its read started
// (ReadStamp): a send writes what the modem holds, never an older image.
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
//             the list's fallback; no selection keeps the value read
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
#include <vector>

#include "config/catalogue.h"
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
  // Codes: the list for the image as read (filled once, at the first show).
  std::function<CodeList(const ParamImage&)> codes;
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
  // The count of writes the pages of one sheet started and ended (kept by
  // the sheet; null: the page stands alone). GUI thread only.
  uint32_t* sheetWrites = nullptr;
  // The opener's status log and keeper of writes that closing may not cut
  // (ui/workkeeper.h; may be null).
  ui::WorkKeeper* keeper = nullptr;
};

// Whether a page's image is still what the modem holds, as far as the pages
// of its sheet know. Every write a page starts or ends raises the sheet's
// count; a read is current while the count stands where it stood when the
// read started. A page's own send keeps its image current (it wrote what it
// holds); a write that changes more than the page wrote (a band command)
// outdates it. GUI thread only.
class ReadStamp {
 public:
  explicit ReadStamp(uint32_t* sheetWrites) : writes_(sheetWrites) {}
  void ReadStarts() { started_ = Now(); }
  void ReadEnded(bool complete) {
    complete_ = complete;
    stamp_ = started_;
    outdated_ = own_writing_ && !keeps_image_;
  }
  // The last read returned everything (it may be outdated since).
  bool Complete() const { return complete_; }
  // The image may differ from the modem's since the last read started.
  bool Outdated() const { return outdated_ || stamp_ != Now(); }
  // The last read returned everything and is not outdated: a send may go.
  bool Current() const { return complete_ && !Outdated(); }
  void WriteStarts(bool keepsImage = true) {
    keeps_image_ = keepsImage && Current();
    own_writing_ = true;
    if (!keepsImage) outdated_ = true;
    Bump();
  }
  void WriteEnded() {
    Bump();
    if (keeps_image_) stamp_ = Now();
    else outdated_ = true;
    own_writing_ = false;
  }

  // Counts one write of the sheet, for a page that keeps no image.
  static void Note(uint32_t* sheetWrites) {
    if (sheetWrites != nullptr) ++*sheetWrites;
  }

 private:
  uint32_t Now() const { return writes_ != nullptr ? *writes_ : 0; }
  void Bump() { Note(writes_); }

  uint32_t* writes_;
  uint32_t started_ = 0;
  uint32_t stamp_ = 0;
  bool complete_ = false;
  bool outdated_ = false;
  bool own_writing_ = false;
  bool keeps_image_ = false;
};

class ParamPage : public ui::PropertyPage {
 public:
  ParamPage(ui::Ui& ui, PageSpec spec, PageContext context);
  ~ParamPage() override;

  bool Busy() const { return busy_.load(); }
  // True once a read returned every range.
  bool ReadComplete() const { return stamp_.Complete(); }
  // A whole read that no other page's write has outdated: "Set" is allowed.
  bool ReadCurrent() const { return stamp_.Current(); }
  const ParamImage& Image() const { return image_; }
  // GUI thread: waits until no worker runs (the sheet closes after this).
  void JoinWorker();

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  bool OnKillActive() override;
  void OnCancel() override;

  void StartRead();
  void StartSend();
  // A write of the page's own beyond its send (a band command): the other
  // pages of the sheet, and this one unless `keepsImage`, read again before
  // they write.
  void WriteStarts(bool keepsImage) { stamp_.WriteStarts(keepsImage); }
  void WriteEnded() { stamp_.WriteEnded(); }
  // The shown page whose image is outdated reads again.
  void ReadAgainIfOutdated();
  // Image to controls, and controls to a copy of the image (false: refused).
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

 private:
  using Job = std::function<bool(ParamImage& image, const ChainHooks& hooks)>;
  void Run(const char* startText, ParamImage image, Job job, bool send);
  void Post(std::function<void()> fn) { poster_.Post(std::move(fn)); }
  void Pause(uint32_t ms, std::stop_token stop);
  void EnableSerial(bool enabled);

  ui::Ui& ui_;
  PageSpec spec_;
  PageContext context_;
  ParamImage image_;
  std::vector<bool> lists_filled_;
  std::atomic<bool> busy_{false};
  ReadStamp stamp_;
  bool active_ = false;  // the sheet's active page
  GuiPoster poster_;  // drops queued updates once the page is gone
  std::jthread worker_;
};

}  // namespace cfg
