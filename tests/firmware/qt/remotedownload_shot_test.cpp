// The remote download window on the Qt renderer (offscreen) against the
// simulated network: idle after its topology load, it repaints nothing; in
// the middle of a download (one node finished, the next one uploading) it
// is saved as UserRemoteDownload.png.
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "firmware/rdl_bench.h"
#include "firmware/userremotedownload.h"
#include "support/qt_screenshot.h"
#include "ui/qt/qtui.h"

namespace {

using ShotUi = medrana_test::AnsweringQtUi;

// Runs the event loop until `done` or 30 s have passed.
bool RunUntil(const std::function<bool()>& done) { return medrana_test::SettleUntil(done, 30000); }


TEST(RemoteDownloadShot, DuringADownload) {
  int argc = 1;
  char name[] = "test_firmware_qt";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  rdl_test::RdlBench bench(150, 0.004, 6);
  for (uint16_t id : {8, 9, 10, 11, 12}) {
    bench.network().AddNode(id, id % 2 == 0 ? 7 : 5, sim::SimDownloadNetwork::SerialOf(id));
    bench.network().SetVersions(id, {1, 0, 0}, {1, 0, 0});
  }
  const std::string image = (bench.dir() / "stack_4_0_2.bin").string();
  const auto bytes = rdl_test::MakeImageBytes(40000, {4, 0, 2});
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  ShotUi ui(image);
  UserRemoteDownload dlg(ui, firmware::RdlTiming{0.004}, bench.LogPath());
  ui.CreateModeless(dlg);
  dlg.Init(nullptr, nullptr, bench.hcmd(), bench.hcfg(), bench.remote(), 3);
  dlg.ShowAndLoadTopology();
  ASSERT_TRUE(RunUntil([&] { return dlg.Visible() && !dlg.Busy(); }));
  // Shown and idle, the window repaints nothing: its progress bar, which the
  // load left with an empty range, is empty.
  ASSERT_NE(ui.WindowOf(dlg), nullptr);
  medrana_test::SettleEvents();
  EXPECT_EQ(medrana_test::IdleRepaints(*ui.WindowOf(dlg)), "");
  auto& tree = dlg.Get<ui::CTreeCtrlX>("tree");
  for (uint16_t node : {5, 6, 10}) {
    ASSERT_TRUE(dlg.UserSelectsItem("tree", rdl_test::ItemOfNode(tree, node)));
    ASSERT_TRUE(dlg.UserClicks("add"));
  }
  ASSERT_TRUE(dlg.UserClicks("loadfw"));
  ASSERT_TRUE(dlg.UserSelects("mode", 0));
  ASSERT_TRUE(dlg.UserSelects("load", 2));
  ASSERT_TRUE(dlg.UserClicks("start"));
  const ui::COLORREF uploading = ui::Rgb(255, 165, 0);
  const bool midway = RunUntil([&] {
    return tree.GetItemColor(rdl_test::ItemOfNode(tree, 6)) == uploading && dlg.Get<ui::RangeControl>("progress").Pos() >= 11 &&
           dlg.Text("status").rfind("Writing Sector 3", 0) == 0;
  });
  EXPECT_TRUE(midway) << dlg.Text("status");
  if (midway) {
    EXPECT_TRUE(medrana_test::SaveFormScreenshot(ui, dlg, "UserRemoteDownload", QSize(0, 0),
                                                 medrana_test::Activity::Working));
  }
  dlg.Stop();
  ui.DestroyModeless(dlg);
}

}  // namespace
