// The File Transfer window on the Qt renderer after sending a file to
// another node over a loopback.
#include <QApplication>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/qt_screenshot.h"
#include "tools/dlgft.h"
#include "tools/support_dxf_loopback.h"

namespace {

// Runs a whole transfer between the dialog's engine and a bare receiver in one process.
TEST(FileTransferOnScreen, AfterAFileWasSent) {
  int argc = 1;
  char name[] = "test_tools_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ui::qt::QtUi ui;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("meter_" + std::to_string(::getpid()) + ".cfg");
  // The temporary stream closes at the end of this statement, so all 2400 bytes are on disk before
  // the dialog opens the file.
  std::ofstream(file, std::ios::binary) << std::string(2400, 'x');
  {
    Loopback toReceiver(1), toSender(2);  // outlive both engines' threads
    DlgFT sender(ui, dxf::Timing{5000, 1});
    dxf::DXF receiver(dxf::Timing{5000, 1});
    // Each loopback is named for the engine it delivers to. The peers must be set before the
    // transports are attached and used.
    toReceiver.peer = &receiver;
    toSender.peer = &sender.Engine();
    sender.AttachTransport(&toReceiver);
    receiver.AttachTransport(&toSender);
    sender.SetDestination(2, 0, 10);
    ui.CreateModeless(sender);
    sender.SetText("path", file.string());
    sender.SetText("name", file.filename().string());
    ASSERT_TRUE(sender.UserClicks("send"));
    // The transfer runs off this thread. Waiting first and then settling the events lets the
    // window paint its final state before the screenshot.
    sender.WaitSendDone();
    medrana_test::SettleEvents();
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, sender, "DlgFT"));
    ui.DestroyModeless(sender);
  }
  // Removed only after the block has ended and both engines are gone.
  std::filesystem::remove(file);
}

}  // namespace
