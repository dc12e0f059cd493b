// The main window's transmitter and receiver dialogs: "TX Settings" (the
// single-session profile or the multisession table, by the transmit mode),
// "Multisession Statistics", Receiver > More and Receiver > Statistics, and
// More Functions > Versions.
#include <mutex>

#include "app/dlgrxlst.h"
#include "app/dlgrxstat.h"
#include "app/dlgtxms.h"
#include "app/dlgtxsns.h"
#include "app/dlgversions.h"
#include "app/mstxres.h"
#include "app/qeldlg.h"
#include "link/hcmd.h"
#include "link/htx.h"
#include "link/irec.h"
#include "resources/main_window.h"

namespace cmd = resources::cmd;

namespace {

// The statistics mode of the command channel: always 1 in this program, so
// the receive statistics show the basic counters only.
constexpr bool kSimpleRxStatistics = true;

}  // namespace

void CQelDlg::OnTxSettings() {
  TxDialogInputs in;
  in.userLevel = UserLevel();
  in.chipGeneration = chip_view_.load();
  in.bandCode = band_code_.load();
  in.legacyDll = legacy_view_.load();
  // The Novar inputs are read on the link worker (a silent modem holds its
  // reader for the reads' time-outs); the dialog opens on the GUI thread
  // once they are in.
  PostLinkJob(
      [this, in]() mutable {
        if (HCmd* link = Link()) ReadTxNovarInputs(*link, in);
        poster_.Post([this, in] {
          HTx* tx = nullptr;
          {
            std::lock_guard guard(link_mutex_);
            tx = htx_.get();
          }
          if (tx == nullptr) return;
          if (tx_single_session_) {
            TxSettings profile;
            tx->GetProfile(profile);
            DlgTxSnS dlg(ui_);
            if (dlg.DoModal(profile, in) == ui::IDOK) tx->SetProfile(profile);
          } else {
            MsTable table;
            tx->GetMultiSessionSettings(table);
            DlgTxMS dlg(ui_);
            const MsDialogInputs ms{in.userLevel, in.chipGeneration, in.bandCode, in.legacyDll, in.coherentRates};
            if (dlg.DoModal(table, ms) == ui::IDOK) tx->SetMultiSessionSettings(table);
          }
        });
      });
}

void CQelDlg::OnMultisessionStatistics() {
  HTx* tx = nullptr;
  {
    std::lock_guard guard(link_mutex_);
    tx = htx_.get();
  }
  if (tx == nullptr) return;
  MsTxRes dlg(ui_);
  dlg.DoModal(*tx);
}

void CQelDlg::OnRxMore() {
  IRec* rec = nullptr;
  {
    std::lock_guard guard(link_mutex_);
    rec = irec_.get();
  }
  if (rec == nullptr) return;
  DlgRxLst::Options options;
  options.format = {chip_view_.load(), UserLevel(), console_.View().HexView(), rx_tail_view_.load(),
                    legacy_view_.load()};
  DlgRxLst dlg(ui_);
  dlg.DoModal(*rec, options);
}

void CQelDlg::OnRxStatistics() {
  IRec* rec = nullptr;
  {
    std::lock_guard guard(link_mutex_);
    rec = irec_.get();
  }
  if (rec == nullptr) return;
  DlgRxStat dlg(ui_);
  dlg.DoModal(*rec, kSimpleRxStatistics);
}

void CQelDlg::OnVersions() {
  DlgVersions dlg(ui_);
  dlg.DoModal(Link());
}
