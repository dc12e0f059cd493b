// Layouts of the receive-side and information dialogs: "Received Packets",
// "Receiver Statistics", "Versions" and "Session Statistics".
#pragma once

#include "ui/layout.h"
#include "ui/menu.h"

namespace resources {

namespace rxcmd {
inline constexpr int kStatSaveAs = 32778;  // Receiver Statistics: File > Save As
}  // namespace rxcmd

// Controls: report "list" (1253) with the 22 columns, hidden "ok", "cancel".
ui::FormSpec RxListForm();

// Controls: report "list" (1249), hidden edit "text" (1026), "ok", hidden "cancel".
// The columns are inserted by the dialog (they depend on the simple flag).
ui::FormSpec RxStatForm();
ui::MenuSpec RxStatMenu();

// Controls: read-only edits "lintrova" (1605), "protocol" (1606), "app"
// (1607), "bsp" (1608), "uploaded" (1609), "stack" (1610), "phy" (1611);
// buttons "refresh" (1472) and "ok".
ui::FormSpec VersionsForm();

// Controls: report "list" (1198); "txpath" (1522), "txbrowse" (1489),
// "rxpath" (1523), "rxbrowse" (1490); checks "localtx" (1416), "localrx"
// (1415), "advanced" (1414), "limitenable" (1417); "display" (1491);
// "max" (1520), "min" (1055), "average" (1056), "rx" (1521), "tx" (1057),
// "lost" (1058); "limitlabel" (1525), "limit" (1524).
ui::FormSpec SessionStatisticsForm();

}  // namespace resources
