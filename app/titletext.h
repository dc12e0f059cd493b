// The main window's title and tray tip.
//
// Title: "Lintrova No COM port" while the port is closed, followed by
// ": <port> lost" when its device went away; otherwise (the
// port reads "no interface" while there is no port object)
// "Lintrova  <port>", " <baud> bps" when the rate is known, then
// " NID:<net> SID:<node>" once a modem answered on the port, else
// "  PLC Modem not found". Always followed by "      User Mode: <level>" and
// "      Version: 4.01.18".
// Tray tip: "Lintrova - Not Connected" without a port object, else
// "Lintrova - <port>, NetID: <net>, NodeID: <node>".
// Each id reads as the modem gave it, or "unknown" (IdText, the rule of every
// title that names the node): an id whose read failed, or that is not yet
// known to be this link's, is never shown as 0 or as an earlier link's.
#pragma once

#include <cstdint>
#include <string>

#include "link/nodesettings.h"

struct TitleInputs {
  bool havePort = false;       // a port object exists (open or closed)
  std::string portName;        // empty while the port is closed
  uint32_t baud = 0;           // bit/s; 0 while the port is closed
  // A modem answered on the port: the ids follow, else "PLC Modem not found".
  bool modemFound = false;
  int userLevel = 0;
  // The port whose device went away ("COM3"); empty: none. Shown only while
  // the port is closed.
  std::string lostPort;
  // The node's ids as the modem gave them (HCfg::GetNodeIds); each empty
  // while unknown.
  NodeIds ids;
};

struct TitleTexts {
  std::string title;
  std::string tip;
};

TitleTexts MakeTitle(const TitleInputs& in);
