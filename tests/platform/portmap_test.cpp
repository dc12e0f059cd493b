/*
 * Checks which device PortMap names for each port number, using folders made by the test instead
 * of the machine's own. The fixture puts a device folder, a kernel folder and a settings store
 * into one scratch folder. Tests lay out devices and settings first, build a PortMap over them,
 * then read the result through DevicePath, List or the stored keys. A device change made after
 * that is followed by Rescan.
 */
#include "platform/portmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/settings.h"
#include "serial_pty.h"

namespace {

// A device folder and a kernel-information folder made up by the test:
// ttyS0 is a real UART, ttyS1..ttyS3 are empty slots (UART type 0).
class PortMapTest : public ::testing::Test {
 protected:
  PortMapTest() : store_(dir_.path + "/settings.ini") {
    std::filesystem::create_directories(dev_ + "/serial/by-id");
    for (int n = 0; n < 4; ++n) {
      AddDevice("ttyS" + std::to_string(n));
      const std::string info = sys_ + "/class/tty/ttyS" + std::to_string(n);
      std::filesystem::create_directories(info);
      std::ofstream(info + "/type") << (n == 0 ? "4\n" : "0\n");
    }
  }
  void AddDevice(const std::string& name) { std::ofstream(dev_ + "/" + name) << ""; }
  void RemoveDevice(const std::string& name) { std::filesystem::remove(dev_ + "/" + name); }
  PortMap::Roots Roots() const { return {dev_, sys_}; }

  // Must be declared first: the paths and the store below are built from its path, and it is
  // destroyed after them.
  ScratchDir dir_;
  const std::string dev_ = dir_.path + "/dev";
  const std::string sys_ = dir_.path + "/sys";
  SettingsStore store_;
};

TEST_F(PortMapTest, AdaptersTakeTheLowestFreeNumbersAndKeepThemWhileTheProgramRuns) {
  AddDevice("ttyUSB1");
  AddDevice("ttyUSB0");
  AddDevice("ttyACM0");
  AddDevice("ttyUSB10");
  // The same adapter seen through its stable link counts once.
  ASSERT_EQ(symlink("../../ttyUSB1", (dev_ + "/serial/by-id/usb-Maker_Cable_42-if00-port0").c_str()), 0);
  // This takes number 2, so the first adapter gets 3 although 2 would otherwise be the lowest one
  // free.
  ASSERT_TRUE(store_.SetString("ports", "COM2", "/dev/somewhere"));
  PortMap map(store_, Roots());

  struct Case {
    uint8_t number;
    std::string device;
  };
  // Without an entry or an adapter, number n falls back to ttyS(n-1), so 99 gives ttyS98. Parallel
  // ports start at 102, and numbers outside both ranges give an empty path.
  const Case expected[] = {
      {1, dev_ + "/ttyS0"},      // a real UART keeps its number
      {2, "/dev/somewhere"},     // an explicit entry wins
      {3, dev_ + "/ttyACM0"},    // adapters in name order
      {4, dev_ + "/ttyUSB0"},
      {5, dev_ + "/ttyUSB1"},
      {6, dev_ + "/ttyUSB10"},   // 10 after 1, by number
      {7, dev_ + "/ttyS6"},      // no adapter left: the default
      {99, dev_ + "/ttyS98"},
      {102, dev_ + "/parport0"}, {103, dev_ + "/parport1"}, {104, dev_ + "/parport2"},
      {0, ""}, {100, ""}, {101, ""}, {105, ""},
  };
  for (const auto& c : expected) {
    SCOPED_TRACE(static_cast<int>(c.number));
    EXPECT_EQ(map.DevicePath(c.number), c.device);
  }

  // Unplugging one adapter and plugging in another moves no number.
  RemoveDevice("ttyUSB0");
  AddDevice("ttyUSB2");
  // Number 4 stays with the absent ttyUSB0, so the new ttyUSB2 gets 7, the first number not yet
  // given out.
  map.Rescan();
  EXPECT_EQ(map.DevicePath(4), dev_ + "/ttyUSB0");
  EXPECT_EQ(map.DevicePath(5), dev_ + "/ttyUSB1");
  EXPECT_EQ(map.DevicePath(7), dev_ + "/ttyUSB2");
  // Found numbers are not written to the settings.
  EXPECT_EQ(store_.Keys("ports"), std::vector<std::string>{"COM2"});
}

TEST_F(PortMapTest, AssignedNumbersAreSavedAndTakeTheDeviceFromItsFoundNumber) {
  AddDevice("ttyUSB0");
  {
    PortMap map(store_, Roots());
    EXPECT_EQ(map.DevicePath(2), dev_ + "/ttyUSB0");
    ASSERT_TRUE(map.Assign(20, dev_ + "/ttyUSB0"));
    EXPECT_EQ(map.DevicePath(20), dev_ + "/ttyUSB0");
    EXPECT_EQ(map.DevicePath(2), dev_ + "/ttyS1");  // the found number is given up
    ASSERT_TRUE(map.Assign(9, "/dev/pts/7"));
  }
  // The test itself never calls Save, so a second store sees the two entries only if Assign wrote
  // them to the file.
  SettingsStore reloaded(store_.Path());
  PortMap map(reloaded, Roots());
  EXPECT_EQ(map.DevicePath(9), "/dev/pts/7");
  EXPECT_EQ(map.DevicePath(20), dev_ + "/ttyUSB0");
  EXPECT_EQ(map.DevicePath(2), dev_ + "/ttyS1");
}

TEST_F(PortMapTest, AssignRefusesWhatNamesNoSerialPort) {
  PortMap map(store_, Roots());
  struct Case {
    int number;
    std::string device;
  };
  // Serial numbers end at 99, so 100 and the parallel number 102 are refused, as are an empty
  // path, a relative one and one with a line break.
  const Case cases[] = {{0, "/dev/ttyUSB0"}, {100, "/dev/ttyUSB0"}, {102, "/dev/parport0"},
                        {5, ""},           {5, "ttyUSB0"},        {5, "/dev/tty\nUSB0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_FALSE(map.Assign(static_cast<uint8_t>(c.number), c.device));
  }
  EXPECT_TRUE(store_.Keys("ports").empty());
}

TEST_F(PortMapTest, ListShowsEveryNumberWithItsDeviceAndWhetherItIsThere) {
  AddDevice("ttyACM0");
  AddDevice("parport1");
  ASSERT_TRUE(store_.SetString("ports", "COM5", "  " + dev_ + "/ttyS1 "));  // typed by hand
  PortMap map(store_, Roots());
  const auto list = map.List();
  ASSERT_EQ(list.size(), 99u + 3u);
  struct Case {
    std::size_t index;
    uint8_t number;
    std::string device;
    bool present;
  };
  // ttyS1 and ttyS2 exist as files, but their UART type is 0, so they count as absent even when an
  // entry names one. The list skips 100 and 101: index 98 is number 99 and index 99 is number 102.
  const Case cases[] = {
      {0, 1, dev_ + "/ttyS0", true},    {1, 2, dev_ + "/ttyACM0", true},
      {2, 3, dev_ + "/ttyS2", false},   {4, 5, dev_ + "/ttyS1", false},
      {98, 99, dev_ + "/ttyS98", false}, {99, 102, dev_ + "/parport0", false},
      {100, 103, dev_ + "/parport1", true}, {101, 104, dev_ + "/parport2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(list[c.index].number, c.number);
    EXPECT_EQ(list[c.index].device, c.device);
    EXPECT_EQ(list[c.index].present, c.present);
  }
}

}  // namespace
