// CQelDlg: the transmit engine and the window's own transmit profile. Kept
// apart from the files that use the node configuration, whose chip
// generation constants clash with the transmit settings' ones.
#include "app/qeldlg.h"
#include "link/htx.h"

void CQelDlg::TxDeleter::operator()(HTx* tx) const { delete tx; }
void CQelDlg::TxDeleter::operator()(TxSettings* settings) const { delete settings; }

void CQelDlg::CreateTransmitter(HCmd* link, HCfg* cfg) {
  std::unique_ptr<HTx, TxDeleter> tx(new HTx(link, cfg, &chip_generation_));
  tx->SetSessionEndHook(&CQelDlg::OnTxSessionEndCallback, this);
  tx->SetTxLedHook(&CQelDlg::TriggerTxLed, this);
  console_.AttachTransmitter(tx.get());  // transmit panes, text and progress
  tx->RefreshSummary(tx_single_session_);
  std::unique_ptr<TxSettings, TxDeleter> profile(new TxSettings());
  tx->GetProfile(*profile);
  profile->SetHostDelayMs(0);
  profile->SetDestinationId(1);
  static constexpr uint8_t kHello[] = {'H', 'e', 'l', 'l', 'o', 0};
  profile->SetPayload(kHello);
  std::lock_guard guard(link_mutex_);
  htx_ = std::move(tx);
  profile_ = std::move(profile);
}

void CQelDlg::RefreshTxSummary() {
  if (htx_) htx_->RefreshSummary(tx_single_session_);
}

void CQelDlg::SendProfileOnce() {
  if (htx_ && profile_) htx_->SendOneAndWait(*profile_);
}

void CQelDlg::UnhookTransmitter() {
  if (!htx_) return;
  htx_->SetSessionEndHook(nullptr, nullptr);
  htx_->SetTxLedHook(nullptr, nullptr);
  console_.DetachTransmitter(htx_.get());
}
