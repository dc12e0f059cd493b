// CDlg_SubBandDB: the "Data Base" page of the embedded-applications sheet.
// The embedded applications keep their records in a data base in the
// modem's flash; the page edits where it lies (table 18: 10 start sector,
// 11 size in sectors of 65536 bytes), clears it, tells the free space and
// copies a range of it, or all of it, into a .bin file (the bytes in address
// order, no header).
//
// Data-base commands (type 0 op 17): 0 clear, 1 read (u32 address, u16
// length, at most 256 bytes a block), 2 free space (u32 bytes).
//
// Sizes are 32-bit throughout: a range that would pass the end of the
// address space is refused, and "Download Entire DB" refuses a free space
// larger than the data base (the copy would wrap round). A copy is written
// only when every byte came (tools/dbdump.h); a short or failed read shows
// "Failure - N of M bytes read" and leaves the chosen file as it was.
#pragma once

#include <cstdint>
#include <string>

#include "tools/dbdump.h"
#include "tools/embpage.h"

namespace emb {

inline constexpr uint32_t kSectorBytes = 65536;

class CDlg_SubBandDB : public EmbPage {
 public:
  CDlg_SubBandDB(ui::Ui& ui, const EmbContext& context);
  ~CDlg_SubBandDB() override { JoinWorker(); }

 protected:
  void ShowParams() override;
  void ClearParams() override;
  bool GatherParams(Snapshot& out) override;

 private:
  void OnReadDb();
  void OnDownloadEntireDb();
  void OnClearDb();
  void OnGetFreeSpace();
  // Asks for the file, then copies [address, address + size) into it.
  void ReadDb(uint32_t address, uint32_t size);
};

}  // namespace emb
