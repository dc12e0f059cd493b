// The main window's title and tray tip.
//
// Title: "Lintrova No COM port" while the port is closed, followed by
// ": <port> lost" when its device went away; otherwise (the
// port reads "no interface" while there is no port object)
// "Lintrova  <port>", " <baud> bps" when the rate is known, then
// " NID:<net> SID:<node>" once the node configuration exists and the last
// start-up of the modem succeeded, " NID:unknown SID:unknown" while it
// exists but its ids are not the modem's (a start-up that failed or still
// runs), else "  PLC Modem not found". Always followed by "      User Mode: <level>" and
// "      Version: 4.01.18".
// Tray tip: "Lintrova - Not Connected" without a port object, else
// "Lintrova - <port>, NetID: <net>, NodeID: <node>" (the ids "unknown" as in
// the title).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TitleInputs {
  bool havePort = false;       // a port object exists (open or closed)
  std::string portName;        // empty while the port is closed
  uint32_t baud = 0;           // bit/s; 0 while the port is closed
  // The node's ids once the node configuration exists and holds the modem's.
  std::optional<std::pair<uint16_t, uint16_t>> node;  // (net id, node id)
  int userLevel = 0;
  // The port whose device went away ("COM3"); empty: none. Shown only while
  // the port is closed.
  std::string lostPort;
  // The node configuration exists, but the ids it holds are not known to be
  // the modem's (its last start-up failed): they are not shown.
  bool nodeUnknown = false;
};

struct TitleTexts {
  std::string title;
  std::string tip;
};

TitleTexts MakeTitle(const TitleInputs& in);
