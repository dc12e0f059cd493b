// The network-layer configuration windows on the Qt renderer (offscreen),
// opened from the console against a simulated base station: saves
// DlgZVLConfig.png, DlgZVLConfig_User.png and DlgNLMngDistParams.png.
#include <QApplication>

#include <gtest/gtest.h>

#include "link/hcfg.h"
#include "link/hcmd.h"
#include "link/remotehcmd.h"
#include "netlayer/dlgzvlmain.h"
#include "netlayer/zvlparams.h"
#include "sim/sim_netlayer.h"
#include "support/qt_screenshot.h"
#include "support/sim_link.h"

namespace {

// Plants a configuration in the simulated modem, then opens the console twice, once for each user
// level, and takes pictures of the configuration window that level gets. The link objects are
// built once and shared by both passes, while the console is created and destroyed within a pass.
// A picture is taken only after the status, the buttons and the title have arrived, because they
// depend on answers from the modem. Settle does that waiting, with a default limit of 10000 ms.
bool Settle(const std::function<bool()>& done, int ms = 10000) { return medrana_test::SettleUntil(done, ms); }

// A base station's network-layer words, as an engineer would find them.
void BaseStation(sim::SimState& s) {
  const std::pair<uint16_t, uint16_t> words[] = {
      {35, 30},   {37, 120},  {39, 500}, {41, 5},    {42, 7},   {43, 0x0047}, {45, 3},  {46, 37},
      {49, 3},    {50, 3},    {51, 4},   {52, 20},   {53, 8},   {54, 2},      {55, 3},  {56, 250},
      {57, 1440}, {58, 16},   {59, 64},  {60, 3},    {86, 16},  {87, 600},    {89, 10}, {90, 12},
      {91, 200},  {92, 6},    {93, 4},   {94, 100},  {104, 12}, {105, 40},    {106, 8}, {107, 30},
      {108, 5},   {109, 20},  {114, 3},  {124, 15},
  };
  for (const auto& [index, value] : words) s.tables.Set(6, index, value);
  s.tables.Set(6, 2 * 256 + 6, 1);  // Net ID Select Mode "Forced"
}

TEST(ZvlConfigOnScreen, ExpertUserAndDistributableWindows) {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // locals declared before it.
  int argc = 1;
  char name[] = "test_netlayer_qt";
  char* argv[] = {name, nullptr};
  // Must exist before the renderer creates a widget.
  QApplication app(argc, argv);
  ui::qt::QtUi ui;
  SimLink link(sim::SimOptions{sim::Generation::Mirot, 0, 6, 188});
  ASSERT_TRUE(link.Ok()) << link.Error();
  auto layer = sim::AttachNetLayer(link.modem());
  link.modem().WithState([](sim::SimState& s) {
    BaseStation(s);
    return 0;
  });
  // HCmd and HCfg are given the addresses of these variables, so they are declared outside the
  // block that holds those objects.
  uint32_t sendRxAck = 0, rvd = 0;
  uint8_t chip = 1, dll = 2;
  {
    HCmd hcmd(&link.port(), &sendRxAck, &chip);
    // Twelve bytes for a count of 4, so three bytes an entry. The count is what the window later
    // reports as "Size: 4".
    const uint8_t entries[] = {1, 10, 0, 2, 0x2C, 0x01, 7, 0xFF, 0xFF, 12, 3, 0};
    ASSERT_TRUE(hcmd.SetDistParamsTable(4, entries));
    HCfg cfg(&hcmd, &chip, &dll, &rvd);
    RemoteHCmd remote(&hcmd, &cfg, nullptr, nullptr);
    // Level 3 leads to the expert window and level 5 to the user window, through the same console
    // button.
    for (int level : {3, 5}) {
      DlgZVLMain console(ui);
      ui.CreateModeless(console);
      // Stops and destroys the console even when an ASSERT returns early. It is declared after the
      // console, so its destructor runs while the console still exists.
      struct Closer {
        ui::qt::QtUi& ui;
        DlgZVLMain& console;
        ~Closer() {
          console.Stop();
          ui.DestroyModeless(console);
        }
      } closer{ui, console};
      console.Init(nullptr, nullptr, &cfg, &hcmd, &level, &remote);
      ASSERT_TRUE(console.UserClicks("configuration"));
      // The two windows have different types, so both are cast to their common base to fit one
      // conditional expression.
      ZvlConfigWindow& window = level == 3 ? static_cast<ZvlConfigWindow&>(console.Config())
                                           : static_cast<ZvlConfigWindow&>(console.ConfigUser());
      ASSERT_TRUE(Settle([&] { return window.Text("status") == "Status: OK" && window.Ctl("distparams").Enabled(); }));
      // The title is waited for on its own, since a good status does not prove that the node's
      // identity is already in it.
      ASSERT_TRUE(Settle([&] { return window.Title().find("NodeID") != std::string::npos; }));
      medrana_test::SettleEvents(300);
      EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, window, level == 3 ? "DlgZVLConfig" : "DlgZVLConfig_User"));
      // The distributable parameters are opened in the expert pass only, so their picture is saved
      // once.
      if (level == 3) {
        ASSERT_TRUE(window.UserClicks("distparams"));
        DlgNLMngDistParams& dist = window.DistParams();
        ASSERT_TRUE(Settle([&] { return dist.Text("status") == "Got Table - Size: 4"; }));
        ASSERT_TRUE(Settle([&] { return dist.Title().find("NodeID") != std::string::npos; }));
        medrana_test::SettleEvents(300);
        EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, dist, "DlgNLMngDistParams"));
      }
    }
  }
}

}  // namespace
