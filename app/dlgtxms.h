// DlgTxMS: "Tx Multisession", the editor of the multisession table
// (MsTable): the cycle count and a grid of eight session rows, one per
// session, and the table's .lmxm file.
//
// The opener copies the engine's table, runs the dialog on the copy and
// hands it back only when the dialog ends with OK. Every read-back of OK, a
// refused one too, writes into the copy; Cancel writes nothing.
//
// The grid's columns depend on the modem: "EtE R." and "EtE TO" only without
// legacy DLL mode, "Tone" only for Novar, "Enc" and "Former" only at level 3.
// Each row checks itself (ReadRow); a refusal shows a box captioned
// "Error: Row #<row>" and the row's remaining steps still run, and every
// row is read whatever the rows before it gave. A number cell (and
// "Cycles:") that holds no number or one its field cannot hold is refused
// with "Please Enter Number between 0 and <max>" and leaves its field.
//
// "Size" follows the payload cell and "Num" as they change; the row
// buttons "Clear", "Load" and "Save" act when clicked.
#pragma once

#include <cstdint>
#include <string>

#include "link/modulation.h"
#include "link/mstable.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/ui.h"

struct MsDialogInputs {
  int userLevel = 1;
  uint8_t chipGeneration = 0;
  uint32_t bandCode = 0;
  bool legacyDll = false;
  bool coherentRates = false;  // Novar: parameter (6,1025) non-zero

  ModulationContext Modulation() const { return {chipGeneration, userLevel, bandCode, coherentRates}; }
};

class DlgTxMS : public ui::Form {
 public:
  static constexpr const char* kRowCaption = "Error: Row #%d";
  static constexpr const char* kTargetId = "Target ID must be less than 2049";
  static constexpr const char* kPort = "Target port must be less than 16";
  static constexpr const char* kGain = "Gain value must be less than 8";
  static constexpr const char* kHops = "Hop count must be less than 128";
  static constexpr const char* kPayloadSize = "Payload size must be less than %u bytes";
  static constexpr const char* kCfcAck = "CFC packets cannot have acknowledge service";
  static constexpr const char* kBroadcastAck = "Broadcast packets cannot have acknowledge service";
  static constexpr const char* kCannotCreate = "Cannot create file";
  static constexpr const char* kCannotOpen = "Cannot open file";
  static constexpr const char* kWrongFile = "Wrong file";
  static constexpr const char* kFileName = "Multisesion";
  static constexpr const char* kFileFilter = "Multisession dialog files(*.lmxm) |*.lmxm||";

  explicit DlgTxMS(ui::Ui& ui);

  // Runs the dialog on `table` (changed in place); IDOK or IDCANCEL.
  int DoModal(MsTable& table, const MsDialogInputs& inputs);

  // The cycle count and every row into `table`; true when no row refused.
  bool ReadTable(MsTable& table);

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  void FillTable(const MsTable& table);
  void FillRow(int row, MsRowConst source);
  bool ReadRow(int row, MsRow target);
  void RefreshSize(int row);
  void OnRowEvent(int row, const std::string& column);
  void OnSaveAs();
  void OnLoad();
  std::string Cell(const char* column, int row) const;
  bool ColumnShown(const std::string& column) const;

  ui::Ui& ui_;
  ui::Menu menu_;
  MsTable* table_ = nullptr;
  MsDialogInputs in_;
};
