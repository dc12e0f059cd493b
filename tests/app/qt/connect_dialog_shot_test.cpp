// The port choice "Connect" on the Qt renderer (offscreen), as the simulated
// run shows it: COM9 on a device in a temporary folder whose path is longer
// than the port list is wide. The list shows the entry's start, the port's
// name whole, and cuts the path at its end (the whole entry in its tooltip),
// in the field and in the open list alike. Saved as
// <build>/screenshots/DlgDrvSw.png.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/dlgdrvsw.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "support/qt_screenshot.h"

namespace {

namespace fs = std::filesystem;

TEST(ConnectDialogShot, ALongDevicePathLeavesThePortNameWhole) {
  const fs::path dir = fs::temp_directory_path() / ("drvsw_qt_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // As long as a simulated run's device in a temporary folder of a deep home.
  const fs::path devices = dir / "home" / "engineer" / "workbench" / "medrana-sim-bS65jg";
  fs::create_directories(devices);
  const std::string device = (devices / "modem").string();
  std::ofstream(device).put('\n');
  SettingsStore settings((dir / "settings.ini").string());
  SettingsStore portStore((dir / "ports.ini").string());
  PortMap ports(portStore, {(dir / "dev").string(), (dir / "sys").string()});
  ASSERT_TRUE(ports.Assign(9, device));

  int argc = 1;
  char name[] = "test_app_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ui::qt::QtUi ui;
  DlgDrvSw dialog(ui, settings, ports);
  uint8_t port = 9;
  uint32_t baud = 921600, reset = 1, parity = 0, enter = 0;
  dialog.SetInputs({&port, &baud, &reset, &parity, &enter, 1});
  const std::string entry = "COM9  " + device;

  bool saved = false;
  std::string field, tip;
  int cursor = -1, room = 0, needs = 0;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget* window = medrana_test::ShownWindow("Connect");
    if (window == nullptr) return;
    user.stop();
    medrana_test::SettleEvents();
    saved = medrana_test::SaveWindowScreenshot(*window, "DlgDrvSw");
    // The field as the picture shows it.
    if (auto* combo = window->findChild<QComboBox*>("port"); combo != nullptr && combo->lineEdit() != nullptr) {
      field = combo->lineEdit()->text().toStdString();
      cursor = combo->lineEdit()->cursorPosition();
      room = medrana_test::TextRoom(*combo->lineEdit());
      needs = combo->lineEdit()->fontMetrics().horizontalAdvance(combo->lineEdit()->text());
      tip = combo->toolTip().toStdString();
    }
    dialog.UserCloses();
  });
  user.start(20);
  ui.RunModal(dialog);
  EXPECT_TRUE(saved);
  EXPECT_EQ(field, entry);
  // The path sets no width: the dialog keeps its own, the entry is cut.
  EXPECT_LT(room, needs) << "the port list widens the dialog to its path";
  // The cursor at the text's start, the field not being edited: the start
  // shows, "COM9" whole (ExpectNoTextCut checks that its name fits).
  EXPECT_EQ(cursor, 0) << "the field shows the end of \"" << entry << "\", not its port name";
  EXPECT_EQ(tip, entry);
  fs::remove_all(dir);
}

}  // namespace
