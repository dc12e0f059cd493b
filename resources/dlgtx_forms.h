// Layouts of the transmit dialogs: "TX Settings" (the single-session
// profile), "Tx Multisession" (eight session rows), "Multisession
// Transmission Results" and the hidden "Binary File Transmission" window.
#pragma once

#include <string>

#include "ui/layout.h"
#include "ui/menu.h"

namespace resources {

// Commands of the transmit dialogs' own "File" menus.
namespace txcmd {
inline constexpr int kOpen = 32779;       // TX Settings: File > Open
inline constexpr int kSaveAs = 32780;     // TX Settings: File > Save As ...
inline constexpr int kMsSaveAs = 32781;   // Tx Multisession: File > Save As ...
inline constexpr int kMsLoad = 32782;     // Tx Multisession: File > Load
}  // namespace txcmd

// Controls of "TX Settings":
//   combos "packettype", "service", "priority", "gain", "modulation";
//   edits "hops", "ttl", "fragsize", "destid", "destport", "packets",
//   "hostdelay", "genlen", "eteretries", "etetimeout", "counterbytes",
//   "vstartlen", "vstoplen", "vstartmod", "vstopmod" (group "vargroup",
//   labels "vlabel1".."vlabel4"), "length" (read-only);
//   S/N edits "sn0" (byte +2135, rightmost) .. "sn15" (leftmost);
//   checks "encrypted", "formernsk", "timestamp", "addpktnum", "genenable",
//   "inccounter", "resetcounter", "ascii", "noflow", "ete", "usehex",
//   "enabletimeout", tone boxes "tone0" (bit 0, rightmost) .. "tone15";
//   label "genlenlabel"; group "tonegroup";
//   multi-line edits "payload", "hexpayload";
//   buttons "addcs", "load", "saveas", "clear", "selectall", "ok", "cancel".
ui::FormSpec TxSettingsForm();
ui::MenuSpec TxSettingsMenu();

// Name of a grid cell of "Tx Multisession": "<column>.<row>" for row 0..7,
// "<column>.h" for the header cell.
std::string MsCell(const char* column, int row);
// The grid's columns in order, by their cell names.
inline constexpr const char* kMsColumns[] = {
    "nop", "dest", "port", "prio", "serv", "rate", "gain", "hops", "eter", "eteto", "tone",
    "ttl", "frag", "num", "enc", "former", "delay", "payload", "size", "clear", "load", "save"};
// Controls: edit "cycles", the grid cells above (header cells are read-only
// edits with the titles), "ok", "cancel".
ui::FormSpec MultisessionForm();
ui::MenuSpec MultisessionMenu();

// Controls: report "results" (11 rows: "1".."8", "total"), hidden label
// "calls", button "ok".
ui::FormSpec MsResultsForm();

// Controls: label "state", button "close". Never shown by a user command.
ui::FormSpec BinaryFileForm();

}  // namespace resources
