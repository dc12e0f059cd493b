/*
 * Builds the window title and the tray tip from one set of inputs, appending the pieces in a fixed
 * order and keeping no state between calls.
 */
#include "app/titletext.h"

#include <cstdio>

#include "app/userlevel.h"

namespace {
constexpr unsigned kVersionMajor = 4, kVersionMinor = 1, kVersionBuild = 18;
}

TitleTexts MakeTitle(const TitleInputs& in) {
  char buffer[256];
  TitleTexts out;
  // Without a port object the port reads "no interface" at 0 bit/s.
  const std::string port = in.havePort ? in.portName : "no interface";
  const uint32_t baud = in.havePort ? in.baud : 0;
  // Only an existing port object can get here with an empty name, because "no interface" takes the
  // name's place when there is none.
  if (port.empty()) {
    out.title = "Lintrova No COM port";
    if (in.havePort && !in.lostPort.empty()) out.title += ": " + in.lostPort + " lost";
  } else {
    out.title = "Lintrova  ";
    out.title += port;
    if (baud != 0) {
      out.title += ' ';
      out.title += std::to_string(baud);
      out.title += " bps";
    }
    out.title += in.modemFound ? " NID:" + IdText(in.ids.networkId) + " SID:" + IdText(in.ids.nodeId)
                               : std::string("  PLC Modem not found");
  }
  // The padded fields turn 4, 1 and 18 into 4.01.18; snprintf cuts the text to the buffer's 256
  // bytes, terminator included.
  std::snprintf(buffer, sizeof buffer, "      User Mode: %s      Version: %u.%02u.%02u",
                userlevel::TitleName(in.userLevel), kVersionMajor, kVersionMinor, kVersionBuild);
  out.title += buffer;

  out.tip = in.havePort ? "Lintrova - " + in.portName + ", NetID: " + IdText(in.ids.networkId) +
                              ", NodeID: " + IdText(in.ids.nodeId)
                        : std::string("Lintrova - Not Connected");
  return out;
}
