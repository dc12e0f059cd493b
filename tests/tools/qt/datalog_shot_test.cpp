// The Data Logger window on the Qt renderer while the simulated modem sends
// packets: recording, counters, and a finished parse of the log so far.
#include <QApplication>

#include <gtest/gtest.h>

#include "support/qt_screenshot.h"
#include "tools/support_datalog_rig.h"

namespace {

TEST(DataLoggerOnScreen, RecordingWhileTheModemSends) {
  int argc = 1;
  char name[] = "test_tools_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ui::qt::QtUi ui;
  DataLogRig rig(ui, "shot");
  ASSERT_TRUE(rig.link.Ok()) << rig.link.Error();
  ui.CreateModeless(rig.window);
  rig.window.SetReceiver(rig.irec.get(), "COM7", &rig.trailer, &rig.generation, &rig.userLevel);
  ASSERT_TRUE(rig.window.UserClicks("start"));
  ASSERT_TRUE(rig.Send(40));
  ASSERT_TRUE(rig.WaitReceived(40));
  medrana_test::SettleEvents();
  EXPECT_EQ(rig.window.Text("counters"), "Received:\t40\r\nSaved:  \t40");
  EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, rig.window, "DlgDataLog"));
  rig.window.UserClicks("stop");
  ui.DestroyModeless(rig.window);
}

}  // namespace
