// DlgSessionStatistics: "Session Statistics", a hidden window of the main
// window that matches the transmit engine's time stamps with the reception
// time stamps (ComputeSessionStatistics) and shows per-packet times,
// latency figures and the loss of a session. Its sources are ._tx and ._rx
// files or the live engines ("Use Local Tx Stat", "Use Local Rx Stat").
//
// The live reception side is read from the engine's ring through reader 1
// (newest first); the receive list, the only other user of that reader,
// runs on the same GUI thread and never at the same time.
#pragma once

#include <optional>
#include <vector>

#include "app/sessionstats.h"
#include "ui/form.h"
#include "ui/ui.h"

class HTx;
class IRec;

class DlgSessionStatistics : public ui::Form {
 public:
  static constexpr const char* kErrorLoading = "Error Loading File";
  static constexpr const char* kNoStatistics = "No Statistics Loaded";
  static constexpr const char* kWrongLimit = "Wrong Limit Latency - Limit Disabled";

  explicit DlgSessionStatistics(ui::Ui& ui);

  // Stores the live engines and ticks "Use Local Rx Stat".
  void SetLocalStatistics(HTx* tx, IRec* rx);

  // Handlers (bound to the buttons; the main window reaches none of them).
  void OnLoadTx();
  void OnLoadRx();
  void OnLocalTx();
  void OnLocalRx();
  void OnAdvanced();
  void OnDisplay();

 protected:
  void OnInitDialog() override { RebuildColumns(); }

 private:
  void RebuildColumns();
  std::vector<RxTimestampRecord> LocalRxRecords();
  std::optional<std::vector<uint8_t>> ReadFile(const std::string& path, std::size_t size);

  ui::Ui& ui_;
  HTx* tx_engine_ = nullptr;
  IRec* rx_engine_ = nullptr;
  std::vector<TxTimestampRecord> tx_table_;
  std::vector<RxTimestampRecord> rx_table_;
  SessionStatsResult last_;
};
