// CDlg_PHYCfg_Novar ("PHY Configuration"): the Novar modem's integer PHY
// parameters (table 13, 0..57, u32), its float parameters (table 14, 0..14,
// IEEE single) and PHY flag word 4 (table 6, 1024..1039).
//
//   read  (each time the page is shown, and "Get"): "Reading parameters";
//         ints 0..57 and floats 0..14 one item per request, then the flag
//         block of 16; then the startup group's own reads of table 13
//         indexes 20 (band) and 25 (region). Each step only while all
//         before it returned their items. Success shows everything; a
//         failure shows "Failure" and what it read, the rest empty.
//   send  ("Set"): the controls are gathered first (a typed value out of
//         range is refused with "Please Enter Number between a and b" and
//         nothing is sent); "Setting parameters"; go offline; the ints, the
//         floats and the flag block; commit 0xFF; go online; commit 0xFF.
//         Going online is tried whenever the page went (or tried to go)
//         offline, whatever failed before, and its result counts: "Success"
//         only when every step succeeded. The commits come only after every
//         write succeeded. When the band tone map (int 29, low 16 bits)
//         changed and everything succeeded, the transmit profile's tone mask
//         takes the new map.
//   "Load": the startup group's reads alone.
// Each is a job of the page on the sheet's worker (pagejobs.h): one at a
// time with the other pages' jobs; "Get", "Set" and "Load" are ignored and
// disabled while one waits or runs. A Set refused for a read that is not
// whole or current says so; a failed Set's "Failure" stays on the status
// line, a later read's result after it (outcomeline.h). The ten structural edits are
// editable at user level 3 only. A field the last read did not return (none
// before the first read, all after a read that failed) shows empty and takes
// no input until a read returns it.
//
// Conversions (int k = table 13 index k, float j = table 14 index j):
//   TX ZC Delay [Deg]  int 27 x 360 / int 19, rounded half up; "N/A" when
//                      int 19 is 0: the field then takes no input and int
//                      27 goes back as read. Typed degrees give int 27 =
//                      degrees x int 19 / 360 at the noise period typed
//                      beside them; with a typed period of 0 only the
//                      degrees as read may stay (int 27 as read), others are
//                      refused with kZcDelayWithoutPeriod. After a Set the
//                      field shows what it wrote, in the written period.
//   Band Tone Map      int 29 as "%04X"; a text that is no hexadecimal
//                      number writes 0xFFFF; on band 1 (CA) the six lowest
//                      tones are cleared (& 0xFFC0).
//   Header Tx Params   int 51: 0 = "Default"; else the repetition by the low
//                      byte (1, 2, 4, 8, 16, then 17..21 for 32..512) and
//                      bit 8 for "BPSK".
//   Clock Drift [ppm]  float 5 / 1e-6.
//   CW Rejection Ratio float 12 in eighths on the slider, shown x 100 "%";
//                      a value that is no finite number shows "N/A" and
//                      goes back as read unless the slider is moved.
//   Region, Band       int 25: 0..2 as "1".."3", else "N/A"; int 20: 1 "CA",
//                      else "FCC"; "N/A" when their read fails.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/outcomeline.h"
#include "config/paramchain.h"
#include "config/parampage.h"
#include "ui/guiposter.h"
#include "ui/sheet.h"

namespace cfg {

inline constexpr const char* kZcDelayWithoutPeriod =
    "TX ZC Delay [Deg] cannot be written with a Noise Est Period [Samples] of 0";

// Degrees of the TX zero-crossing delay; nullopt when int 19 is 0. A short
// noise period gives more degrees than 32 bits hold.
std::optional<uint64_t> ZcDelayDegrees(uint32_t int27, uint32_t int19);
// int 27 of typed degrees (at most 0xFFFFFFFF x 360 / int19 of them).
uint32_t ZcDelayFromDegrees(uint64_t degrees, uint32_t int19);
// Header transmit parameters (int 51): the entries of the two lists, and back.
struct HeaderTx {
  int modulation = 2;  // 0 "QPSK", 1 "BPSK", 2 "Default"
  int repetition = 0;  // entry of "1".."512"
};
HeaderTx HeaderTxOf(uint32_t int51);
// `repetition` -1: no entry selected (the low byte stays as in `old`).
uint32_t HeaderTxValue(int modulation, int repetition, uint32_t old);

class CDlg_PHYCfg_Novar : public ui::PropertyPage {
 public:
  CDlg_PHYCfg_Novar(ui::Ui& ui, const PageContext& context);
  ~CDlg_PHYCfg_Novar() override;

  // A job of the page waits or runs.
  bool Busy() const { return jobs_.Busy(); }
  const ParamImage& Image() const { return image_; }
  // Stops the page's own worker (a page in a sheet: the sheet stops its).
  void JoinWorker() { jobs_.Stop(); }

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  bool OnKillActive() override;

 private:
  using Job = std::function<bool(ParamImage& image, const ChainHooks& hooks)>;
  void OnShow();
  void OnGet();
  void Read();
  void OnSet();
  void OnLoad();
  void OnSlider();
  void OnHeaderModulationChange();
  // A job of the page: `startText` (null: none, and no read of the image)
  // when its turn comes; `done` runs on the GUI thread with the worker's
  // image and result.
  void Run(const char* startText, bool send, ParamImage image, Job job,
           std::function<void(ParamImage&, bool)> done);
  void EnableButtons(bool enabled);
  void SetStatus(const std::string& text);
  void Fail(const std::string& text);
  void ReadAgainIfOutdated();
  void ShowParams();
  void ShowStartup();
  // The degrees the zero-crossing delay field shows of the image: nullopt
  // while int 27 or int 19 is unread, or int 19 is 0 ("N/A").
  std::optional<uint64_t> ShownZcDegrees() const;
  // The field and its raw value, from the image.
  void ShowZcDelay();
  // Opens the fields the last read filled, as the user level and the header
  // modulation allow; the others stay empty and closed (config/fieldgate.h).
  void GateFields();
  bool GatherParams(ParamImage& out);

  ui::Ui& ui_;
  PageContext context_;
  ParamImage image_;
  // The startup group's own reads (nullopt: failed).
  std::optional<uint32_t> band_, region_;
  ReadStamp stamp_;  // "Set" waits for a whole, current read
  // The CW ratio read is no finite number ("N/A"): its word goes back as
  // read until the slider is moved.
  bool cw_as_read_ = false;
  bool active_ = false;
  OutcomeLine line_;  // a failed Set's text that stays first on the status line
  GuiPoster poster_;
  PageJobs jobs_;  // last: stopped before the fields its jobs use go
};

}  // namespace cfg
