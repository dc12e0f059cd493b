// The configuration windows opened from the console, on the local modem:
// the level picks the window, Get shows the console's read, Set goes through
// the console's writer and ends with its outcome.
#include <gtest/gtest.h>

#include "link/hostframe.h"
#include "netlayer/console_fixture.h"

namespace netlayer_test {
namespace {

TEST(ZvlConsoleConfiguration, ExpertGetsTheExpertWindowAndSetsThroughTheWriter) {
  ConsoleFixture f(3);
  ASSERT_TRUE(f.Ok());
  f.SetWord(6, 52, 33);
  f.Init();
  ASSERT_TRUE(f.console().UserClicks("configuration"));
  DlgZVLConfig& config = f.console().Config();
  EXPECT_TRUE(config.Visible());
  EXPECT_FALSE(f.console().ConfigUser().Visible());
  ASSERT_TRUE(f.RunUntil([&] { return config.Text("status") == "Status: OK"; }));
  EXPECT_EQ(config.Text("slotsize"), "33");
  ASSERT_TRUE(config.UserTypes("slotsize", "34"));
  ASSERT_TRUE(config.UserClicks("set"));
  ASSERT_TRUE(f.RunUntil([&] { return config.Text("status") == "Status: OK" && !config.Busy(); }));
  uint16_t word = 0;
  f.modem().WithState([&](sim::SimState& s) { return word = static_cast<uint16_t>(s.tables.Get(6, 52)); });
  EXPECT_EQ(word, 34);
  EXPECT_EQ(f.console().Params().t6[52], 34);
}

TEST(ZvlConsoleConfiguration, OtherLevelsGetTheUserWindowAndAFailedWriteSaysFail) {
  ConsoleFixture f(5);
  ASSERT_TRUE(f.Ok());
  f.Init();
  ASSERT_TRUE(f.console().UserClicks("configuration"));
  DlgZVLConfig_User& config = f.console().ConfigUser();
  EXPECT_TRUE(config.Visible());
  ASSERT_TRUE(f.RunUntil([&] { return config.Text("status") == "Status: OK"; }));
  f.modem().SetHandler(hostframe::CommandByte(2, 1), [](sim::SimCall&) { return sim::SimReply::Status(0); });
  ASSERT_TRUE(config.UserClicks("set"));
  ASSERT_TRUE(f.RunUntil([&] { return config.Text("status") == "Status: Fail"; }, 20000));
  EXPECT_TRUE(config.Ctl("set").Enabled());
}

}  // namespace
}  // namespace netlayer_test
