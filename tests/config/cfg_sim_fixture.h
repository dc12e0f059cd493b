// The set-up the configuration dialog tests share: the simulated modem on a
// pseudo-terminal reached through the real serial code, the host-command
// layer on it, and a headless Ui that fails the test on anything unexpected.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "link/hcmd.h"
#include "sim/sim_cmd.h"
#include "support/sim_link.h"
#include "ui/testui_gtest.h"
#include "support/run_until.h"

class CfgSimFixture : public ::testing::Test {
 protected:
  // `baud`: the port's rate (921600, the workbench's usual one, divides the
  // parameter reads' time-outs by 6).
  explicit CfgSimFixture(sim::Generation generation = sim::Generation::Novar, uint32_t baud = 115200)
      : link_(sim::SimOptions{generation}, baud) {}

  void SetUp() override {
    ASSERT_TRUE(link_.Ok()) << link_.Error();
    network_ = sim::RegisterWrapperHandlers(link_.modem());
    hcmd_ = std::make_unique<HCmd>(&link_.port(), nullptr, &generation_);
  }
  void TearDown() override { hcmd_.reset(); }

  sim::SimModem& modem() { return link_.modem(); }
  HCmd* hcmd() { return hcmd_.get(); }
  sim::SimNetwork& network() { return *network_; }

  // The user waiting at the dialog: runs posted work until `done` holds,
  // then once more, so that what a worker posted before `done` became true
  // has run. The bound only keeps a broken build from hanging.
  bool RunUntil(const std::function<bool()>& done, int boundMs = 20000) {
    return medrana_test::RunUntilSettled(ui_, done, boundMs);
  }

  ui::GTestUi ui_;

 private:
  uint8_t generation_ = 2;
  SimLink link_;
  std::shared_ptr<sim::SimNetwork> network_;
  std::unique_ptr<HCmd> hcmd_;
};
