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
    if (in.node) {
      std::snprintf(buffer, sizeof buffer, " NID:%d SID:%d", in.node->first, in.node->second);
      out.title += buffer;
    } else if (in.nodeUnknown) {
      out.title += " NID:unknown SID:unknown";
    } else {
      out.title += "  PLC Modem not found";
    }
  }
  std::snprintf(buffer, sizeof buffer, "      User Mode: %s      Version: %u.%02u.%02u",
                userlevel::TitleName(in.userLevel), kVersionMajor, kVersionMinor, kVersionBuild);
  out.title += buffer;

  if (!in.havePort) {
    out.tip = "Lintrova - Not Connected";
  } else if (in.nodeUnknown && !in.node) {
    out.tip = "Lintrova - " + in.portName + ", NetID: unknown, NodeID: unknown";
  } else {
    // Without node settings (no modem, or the port closed) the ids read 0.
    const unsigned net = in.node ? in.node->first : 0, node = in.node ? in.node->second : 0;
    std::snprintf(buffer, sizeof buffer, "Lintrova - %s, NetID: %u, NodeID: %u", in.portName.c_str(), net, node);
    out.tip = buffer;
  }
  return out;
}
