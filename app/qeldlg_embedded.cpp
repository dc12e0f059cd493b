// The main window's More Functions commands of the embedded test
// applications: the sheet "Channel Monitor and Analysis" and the CCP dialog.
// Both are locals of their handlers and see the link objects only while they
// run; the CCP settings live in the window between openings.
#include "app/qeldlg.h"
#include "link/hcmd.h"
#include "link/remotehcmd.h"
#include "resources/main_window.h"
#include "tools/dlgccp.h"
#include "tools/propsheetsubband.h"

namespace cmd = resources::cmd;

namespace {

// Table 6 index 1025: non-zero when the modem sends the coherent rates.
constexpr uint8_t kMainTable = 6;
constexpr uint16_t kCoherentRatesIndex = 1025;
constexpr uint32_t kReadMs = 7000;
constexpr uint8_t kReadTries = 5;

}  // namespace

void CQelDlg::BindEmbeddedCommands() {
  OnCommand(cmd::kEmbeddedApplications, [this] {
    HCmd* link = Link();
    if (link == nullptr) {
      RunEmbeddedApplications(false);  // the pages report "Failure"
      return;
    }
    // The flag is read on the link worker, so a silent modem never freezes
    // the window; the sheet opens once it is known.
    PostLinkJob(
        [this, link] {
          uint16_t word = 0;
          const bool coherent =
              link->GetParam(kMainTable, kCoherentRatesIndex, &word, 1, kReadMs, 0, kReadTries) == 1 &&
              word != 0;
          poster_.Post([this, coherent] { RunEmbeddedApplications(coherent); });
        });
  });
  OnCommand(cmd::kCcp, [this] {
    RemoteHCmd* remote = nullptr;
    {
      std::lock_guard guard(link_mutex_);
      remote = remote_.get();
    }
    CDlg_CCP dlg(ui_, Link(), remote, &ccp_);
    dlg.DoModal();
  });
}

void CQelDlg::RunEmbeddedApplications(bool coherentRates) {
  uint32_t written = 0;
  {
    emb::EmbeddedApplications sheet(ui_, emb::EmbContext{Link(), &written, {}}, coherentRates);
    sheet.Run();
  }
  // Every Set, even a failed one, makes the configuration stale.
  if (written != 0) {
    reset_on_start_ = 1;
    RequestUpdate();
  }
}
