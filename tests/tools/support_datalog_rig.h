// DataLogRig: the data-logger window against the simulated modem: the modem
// on a pseudo-terminal reached through the real serial code, the command
// layer and the reception engine, whose data-logger hook the window takes.
// Packets come from the modem's indication emitter.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "link/hcmd.h"
#include "link/irec.h"
#include "sim/sim_rx.h"
#include "support/sim_link.h"
#include "tools/dlgdatalog.h"

struct DataLogRig {
  explicit DataLogRig(ui::Ui& ui, const std::string& name)
      : folder(std::filesystem::temp_directory_path() / ("datalog_rig_" + std::to_string(::getpid()) + name)),
        window(ui) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    hcmd = std::make_unique<HCmd>(&link.port(), &sendAck, &generation);
    irec = std::make_unique<IRec>(hcmd.get(), &trailer, &generation);
    window.SetFolder((folder / "PLCDataLogger").string());
  }
  ~DataLogRig() {
    emitter.Stop();
    hcmd.reset();
    irec.reset();
    std::filesystem::remove_all(folder);
  }

  // A packet as a Kavel node sends it: payload "Packet <i>".
  static sim::SimRxPacket Make(uint32_t i) {
    sim::SimRxPacket p;
    p.modulation = 252;
    p.signalQuality = static_cast<uint8_t>(20 + i % 9);
    p.source = static_cast<uint16_t>(2 + i % 3);
    const std::string text = "Packet " + std::to_string(i);
    p.payload.assign(text.begin(), text.end());
    return p;
  }
  bool Send(uint32_t count) { return emitter.Start(&DataLogRig::Make, count, 0) && emitter.WaitDone(20000); }
  // Waits until the logger has taken `count` packets.
  bool WaitReceived(uint32_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window.Logger().Received() < count) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::filesystem::path folder;
  SimLink link;
  uint32_t sendAck = 0;
  uint32_t trailer = 0;
  uint8_t generation = 0;
  int userLevel = 1;
  std::unique_ptr<HCmd> hcmd;
  std::unique_ptr<IRec> irec;
  sim::SimRxEmitter emitter{link.modem()};
  DlgDataLog window;
};
