// The serial port over pseudo-terminal pairs: the test holds the master end
// as the modem, the port opens the slave end through the port-number table.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <thread>

#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/serialport.h"
#include "platform/settings.h"
#include "serial_pty.h"

namespace {

class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest() : store_(dir_.path + "/settings.ini"), map_(store_) {}

  ScratchDir dir_;
  SettingsStore store_;
  PortMap map_;
};

TEST_F(SerialPortTest, BytesFlowBothWaysAtEachLineSetting) {
  struct Case {
    uint32_t baud;
    uint32_t odd_parity;
  };
  const Case cases[] = {{9600, 0}, {115200, 1}, {14400, 0}, {307200, 1}, {921600, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("baud " + std::to_string(c.baud) + " parity " + std::to_string(c.odd_parity));
    PtyPair modem;
    ASSERT_TRUE(map_.Assign(5, modem.slave_path));
    ByteCollector received;
    jcomport_c port(map_);
    ASSERT_TRUE(port.PushCallback(&received, &ByteCollector::Take));
    ASSERT_TRUE(port.Open(5, c.baud, c.odd_parity)) << port.LastError();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetBaud(), c.baud);

    // The slave's line settings, as the master end sees them.
    termios tio{};
    ASSERT_EQ(tcgetattr(modem.master, &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // (A pseudo-terminal clears PARENB; the other parity flags stay.)
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd_parity != 0);
    EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.odd_parity != 0);
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(GetSerialBaud(modem.master), c.baud);

    // Every byte value, both ways; line-ending and flow-control bytes
    // included, so any leftover line processing shows.
    const auto to_modem = Pattern(256, 0);
    ASSERT_TRUE(port.Write(static_cast<uint16_t>(to_modem.size()), to_modem.data()));
    EXPECT_EQ(modem.Receive(to_modem.size()), to_modem);

    const auto to_host = Pattern(600, 3);
    ASSERT_TRUE(modem.Send(to_host));
    ASSERT_TRUE(received.WaitFor(to_host.size()));
    EXPECT_EQ(received.Bytes(), to_host);
  }
}

TEST_F(SerialPortTest, PushPushPopLeavesTheFirstConsumerInstalled) {
  PtyPair modem;
  ASSERT_TRUE(map_.Assign(3, modem.slave_path));
  ByteCollector first, second, marker;
  jcomport_c port(map_);
  ASSERT_TRUE(port.Open(3, 115200, 0)) << port.LastError();
  EXPECT_FALSE(port.PushCallback(&first, nullptr));

  ASSERT_TRUE(port.PushCallback(&first, &ByteCollector::Take));
  ASSERT_TRUE(port.PushCallback(&second, &ByteCollector::Take));
  ASSERT_TRUE(modem.Send({0x11}));
  ASSERT_TRUE(second.WaitFor(1));

  EXPECT_TRUE(port.PopCallback());
  ASSERT_TRUE(modem.Send({0x22}));
  ASSERT_TRUE(first.WaitFor(1));

  // The second pop finds nothing saved and installs the do-nothing consumer.
  EXPECT_FALSE(port.PopCallback());
  ASSERT_TRUE(modem.Send({0x33}));
  // A marker consumer shows when the reader has gone past the 0x33.
  ASSERT_TRUE(port.PushCallback(&marker, &ByteCollector::Take));
  ASSERT_TRUE(modem.Send({0x44}));
  ASSERT_TRUE(marker.WaitFor(1));
  EXPECT_EQ(first.Bytes(), std::vector<uint8_t>{0x22});
  EXPECT_EQ(second.Bytes(), std::vector<uint8_t>{0x11});
}

TEST_F(SerialPortTest, ReaderSurvivesTheModemBeingUnpluggedAndPluggedInAgain) {
  // The table names a link that the test points at one pseudo-terminal,
  // removes (unplug) and points at a new one (plug in again), as the device
  // node of a USB adapter comes and goes.
  const std::string link = dir_.path + "/ttyUSB-modem";
  auto modem = std::make_unique<PtyPair>();
  ASSERT_EQ(symlink(modem->slave_path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(map_.Assign(8, link));
  ByteCollector received;
  jcomport_c port(map_);
  ASSERT_TRUE(port.PushCallback(&received, &ByteCollector::Take));
  ASSERT_TRUE(port.Open(8, 307200, 1)) << port.LastError();
  ASSERT_TRUE(modem->Send({1, 2, 3}));
  ASSERT_TRUE(received.WaitFor(3));

  modem.reset();  // unplug
  ASSERT_EQ(unlink(link.c_str()), 0);
  modem = std::make_unique<PtyPair>();  // plug in again
  ASSERT_EQ(symlink(modem->slave_path.c_str(), link.c_str()), 0);

  // Bytes sent before the port re-opened are purged by the open; keep
  // sending until one arrives.
  received.Clear();
  bool through = false;
  for (int attempt = 0; attempt < 100 && !through; ++attempt) {
    ASSERT_TRUE(modem->Send({0x5A}));
    through = received.WaitFor(1, 100);
  }
  ASSERT_TRUE(through) << "the port never re-opened";
  EXPECT_TRUE(port.IsOpen());

  // Same settings after the re-open, and bytes flow both ways again.
  termios tio{};
  ASSERT_EQ(tcgetattr(modem->master, &tio), 0);
  EXPECT_NE(tio.c_cflag & PARODD, 0u);
  EXPECT_EQ(GetSerialBaud(modem->master), 307200u);
  const auto bytes = Pattern(100, 9);
  ASSERT_TRUE(port.Write(static_cast<uint16_t>(bytes.size()), bytes.data()));
  EXPECT_EQ(modem->Receive(bytes.size()), bytes);
  received.Clear();
  ASSERT_TRUE(modem->Send(bytes));
  ASSERT_TRUE(received.WaitFor(bytes.size()));
  EXPECT_EQ(received.Bytes(), bytes);
}

// Records the lost-port reports a port makes.
struct LostRecorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reports;  // "COM8 /path"

  static void Take(void* ctx, const std::string& port, const std::string& device) {
    auto* self = static_cast<LostRecorder*>(ctx);
    std::lock_guard guard(self->mutex);
    self->reports.push_back(port + " " + device);
    self->changed.notify_all();
  }
  bool WaitFor(std::size_t count, int ms) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return reports.size() >= count; });
  }
  std::vector<std::string> Reports() {
    std::lock_guard guard(mutex);
    return reports;
  }
};

// The device of an open port goes away and stays away: within 2 s the port
// counts as closed and says so once, naming port and device; a later
// Reopen (the next command) finds the device plugged in again and says that
// once to the found-port listeners; a Reopen of a port that was not lost
// says nothing.
TEST_F(SerialPortTest, DeviceThatStaysAwayIsLostOnceAndReopenBringsItBack) {
  const std::string link = dir_.path + "/ttyUSB-modem";
  auto modem = std::make_unique<PtyPair>();
  ASSERT_EQ(symlink(modem->slave_path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(map_.Assign(8, link));
  ByteCollector received;
  LostRecorder lost;
  jcomport_c port(map_);
  ASSERT_TRUE(port.PushCallback(&received, &ByteCollector::Take));
  LostRecorder found;
  ASSERT_TRUE(port.AddLostListener(&lost, &LostRecorder::Take));
  ASSERT_TRUE(port.AddFoundListener(&found, &LostRecorder::Take));
  ASSERT_TRUE(port.Open(8, 115200, 0)) << port.LastError();

  const auto unplugged = std::chrono::steady_clock::now();
  modem.reset();
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_TRUE(lost.WaitFor(1, 5000)) << "the loss was never reported";
  EXPECT_LT(std::chrono::steady_clock::now() - unplugged, std::chrono::seconds(2));
  EXPECT_FALSE(port.IsOpen());
  std::string name = "unchanged";
  EXPECT_FALSE(port.GetPortName(name));
  EXPECT_EQ(port.GetBaud(), 0u);
  const uint8_t ping[] = {1};
  EXPECT_FALSE(port.Write(1, ping));
  // Trying again while the device is away says nothing more.
  EXPECT_FALSE(port.Reopen());
  EXPECT_EQ(lost.Reports(), std::vector<std::string>{"COM8 " + link});
  EXPECT_TRUE(found.Reports().empty());

  modem = std::make_unique<PtyPair>();  // plugged in again
  ASSERT_EQ(symlink(modem->slave_path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(port.Reopen()) << port.LastError();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(found.Reports(), std::vector<std::string>{"COM8 " + link});
  EXPECT_EQ(port.GetBaud(), 115200u);
  ASSERT_TRUE(modem->Send({0x5A}));
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ(lost.Reports().size(), 1u);
  ASSERT_TRUE(port.Reopen()) << port.LastError();
  EXPECT_EQ(found.Reports().size(), 1u) << "the port was not lost";
  port.RemoveFoundListener(&found, &LostRecorder::Take);
}

// A lost port watches for its device: plugged in again while nobody sends,
// the port opens by itself within 2 s and says so once, before a byte went
// to the modem; lost and back a second time, the same again.
TEST_F(SerialPortTest, LostPortSeesItsDeviceBackWithoutACommand) {
  const std::string link = dir_.path + "/ttyUSB-modem";
  auto modem = std::make_unique<PtyPair>();
  ASSERT_EQ(symlink(modem->slave_path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(map_.Assign(8, link));
  ByteCollector received;
  LostRecorder lost, found;
  jcomport_c port(map_);
  ASSERT_TRUE(port.PushCallback(&received, &ByteCollector::Take));
  ASSERT_TRUE(port.AddLostListener(&lost, &LostRecorder::Take));
  ASSERT_TRUE(port.AddFoundListener(&found, &LostRecorder::Take));
  ASSERT_TRUE(port.Open(8, 115200, 0)) << port.LastError();

  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE("loss " + std::to_string(round));
    modem.reset();  // unplugged
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_TRUE(lost.WaitFor(round, 5000)) << "the loss was never reported";
    EXPECT_FALSE(port.IsOpen());

    modem = std::make_unique<PtyPair>();  // plugged in again; nobody sends
    ASSERT_EQ(symlink(modem->slave_path.c_str(), link.c_str()), 0);
    const auto plugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(found.WaitFor(round, 10000)) << "the return was never seen";
    EXPECT_LT(std::chrono::steady_clock::now() - plugged, std::chrono::seconds(2));
    EXPECT_EQ(found.Reports().back(), "COM8 " + link);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetBaud(), 115200u);
    int queued = -1;
    ASSERT_EQ(ioctl(modem->master, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 0) << "bytes went to the modem before the return was told";

    const auto bytes = Pattern(50, static_cast<uint8_t>(round));
    ASSERT_TRUE(port.Write(static_cast<uint16_t>(bytes.size()), bytes.data()));
    EXPECT_EQ(modem->Receive(bytes.size()), bytes);
    received.Clear();
    ASSERT_TRUE(modem->Send({0x5A}));
    ASSERT_TRUE(received.WaitFor(1));
  }
  EXPECT_EQ(lost.Reports().size(), 2u);
  EXPECT_EQ(found.Reports().size(), 2u);
  port.RemoveFoundListener(&found, &LostRecorder::Take);
  port.RemoveLostListener(&lost, &LostRecorder::Take);
}

// A command's re-open of an open port whose device is gone finds the loss
// first: one report, from that re-open, and none later from the reader.
TEST_F(SerialPortTest, FailedReopenOfAnOpenPortReportsTheLossOnce) {
  const std::string link = dir_.path + "/ttyUSB-modem";
  auto modem = std::make_unique<PtyPair>();
  ASSERT_EQ(symlink(modem->slave_path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(map_.Assign(3, link));
  LostRecorder lost;
  jcomport_c port(map_);
  ASSERT_TRUE(port.AddLostListener(&lost, &LostRecorder::Take));
  ASSERT_TRUE(port.Open(3, 921600, 0)) << port.LastError();
  modem.reset();
  ASSERT_EQ(unlink(link.c_str()), 0);
  EXPECT_FALSE(port.Reopen());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(lost.Reports(), std::vector<std::string>{"COM3 " + link});
  // The owner's Close is no loss.
  port.Close();
  EXPECT_EQ(lost.Reports().size(), 1u);
}

TEST_F(SerialPortTest, ReopenKeepsPortRateAndParity) {
  PtyPair modem;
  ASSERT_TRUE(map_.Assign(4, modem.slave_path));
  ByteCollector received;
  jcomport_c port(map_);
  ASSERT_TRUE(port.PushCallback(&received, &ByteCollector::Take));
  EXPECT_FALSE(port.Reopen());  // nothing was ever open
  ASSERT_TRUE(port.Open(4, 921600, 1)) << port.LastError();
  ASSERT_TRUE(port.Reopen()) << port.LastError();
  EXPECT_EQ(port.GetPort(), 4);
  EXPECT_EQ(port.GetBaud(), 921600u);
  termios tio{};
  ASSERT_EQ(tcgetattr(modem.master, &tio), 0);
  EXPECT_NE(tio.c_cflag & PARODD, 0u);
  ASSERT_TRUE(modem.Send({7, 8}));
  ASSERT_TRUE(received.WaitFor(2));
  // Closed by its owner (the user's Disconnect): a failed write of a
  // background command must not open it again; the next Open does.
  port.Close();
  EXPECT_FALSE(port.Reopen());
  EXPECT_FALSE(port.IsOpen());
  const uint8_t ping[] = {1};
  EXPECT_FALSE(port.Write(1, ping));
  ASSERT_TRUE(port.Open(4, 921600, 1)) << port.LastError();
  ASSERT_TRUE(port.Reopen()) << port.LastError();
}

// The user moved from port 4 to port 6, whose device is not there yet: a
// reopen (after a failed write) tries port 6 again and never goes back to 4.
TEST_F(SerialPortTest, ReopenAfterAFailedOpenTriesThePortAskedFor) {
  PtyPair old_modem, new_modem;
  const std::string later = dir_.path + "/later";
  ASSERT_TRUE(map_.Assign(4, old_modem.slave_path));
  ASSERT_TRUE(map_.Assign(6, later));
  jcomport_c port(map_);
  ASSERT_TRUE(port.Open(4, 115200, 0)) << port.LastError();
  port.Close();
  EXPECT_FALSE(port.Open(6, 115200, 0));
  EXPECT_FALSE(port.Reopen());
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(::symlink(new_modem.slave_path.c_str(), later.c_str()), 0);
  ASSERT_TRUE(port.Reopen()) << port.LastError();
  EXPECT_EQ(port.GetPort(), 6);
}

TEST_F(SerialPortTest, NamesAndNumbersFollowTheOpenPort) {
  PtyPair modem;
  ASSERT_TRUE(map_.Assign(12, modem.slave_path));
  jcomport_c port(map_);
  std::string name = "unchanged";
  EXPECT_FALSE(port.GetPortName(name));
  EXPECT_EQ(name, "unchanged");

  ASSERT_TRUE(port.Open(12, 57600, 0)) << port.LastError();
  ASSERT_TRUE(port.GetPortName(name));
  EXPECT_EQ(name, "COM12");  // the logical name, never the device path
  EXPECT_EQ(port.GetPort(), 12);
  EXPECT_EQ(port.GetSpiBase(), 0);
  EXPECT_FALSE(port.Open(12, 57600, 0));  // refused while open
  EXPECT_EQ(port.GetPort(), 12);          // and the open port is kept

  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.GetPortName(name));
  EXPECT_EQ(port.GetPort(), 0);
  EXPECT_EQ(port.GetBaud(), 0u);
  EXPECT_FALSE(port.Write(1, reinterpret_cast<const uint8_t*>("x")));
}

TEST_F(SerialPortTest, NumbersThatNameNoPortCannotBeOpened) {
  jcomport_c port(map_);
  for (int number : {0, 100, 101, 105, 255}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(port.Open(static_cast<uint8_t>(number), 115200, 0));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(port.LastError().find(std::to_string(number)), std::string::npos) << port.LastError();
  }
}

TEST_F(SerialPortTest, SecondOpenerOfTheSameDeviceIsToldItIsInUse) {
  PtyPair modem;
  ASSERT_TRUE(map_.Assign(6, modem.slave_path));
  jcomport_c first(map_);
  jcomport_c second(map_);
  ASSERT_TRUE(first.Open(6, 9600, 0)) << first.LastError();
  EXPECT_FALSE(second.Open(6, 9600, 0));
  EXPECT_NE(second.LastError().find("COM6 (" + modem.slave_path + ")"), std::string::npos)
      << second.LastError();
  EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();
  EXPECT_EQ(second.GetPort(), 0);
  first.Close();
  EXPECT_TRUE(second.Open(6, 9600, 0)) << second.LastError();
}

// The message of an open of COM9 by a user who may not use the device.
std::string ForbiddenOpenMessage(const PortMap& map, const std::string& device) {
  if (geteuid() != 0) {
    chmod(device.c_str(), 0);
    jcomport_c port(map);
    return port.Open(9, 9600, 0) ? "opened" : port.LastError();
  }
  // Root may open anything: try it as an unprivileged user in a child.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string text = "cannot drop privileges";
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      jcomport_c port(map);
      text = port.Open(9, 9600, 0) ? "opened" : port.LastError();
    }
    (void)!::write(pipe_fds[1], text.data(), text.size());
    _exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

TEST_F(SerialPortTest, FailedOpenNamesTheDeviceAndTheCause) {
  const std::string missing = dir_.path + "/ttyUSB7";
  const std::string plain_file = dir_.path + "/not-a-tty";
  const std::string forbidden = dir_.path + "/ttyACM3";
  for (const auto& path : {plain_file, forbidden}) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  ASSERT_EQ(chmod(forbidden.c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::string device;
    std::string cause;
  };
  const Case cases[] = {
      {"missing", missing, "no such device"},
      {"not a terminal", plain_file, "not a serial port"},
      {"forbidden", forbidden, "member of the \"dialout\" group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(map_.Assign(9, c.device));
    std::string message;
    if (c.device == forbidden) {
      message = ForbiddenOpenMessage(map_, c.device);
    } else {
      jcomport_c port(map_);
      EXPECT_FALSE(port.Open(9, 9600, 0));
      EXPECT_EQ(port.GetPort(), 0);
      EXPECT_EQ(port.GetBaud(), 0u);
      message = port.LastError();
    }
    EXPECT_NE(message.find("COM9 (" + c.device + ")"), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
}

TEST_F(SerialPortTest, WriteToAModemThatNeverReadsFailsAtTheTimeOut) {
  PtyPair modem;  // the test never reads the master: its buffer fills up
  ASSERT_TRUE(map_.Assign(2, modem.slave_path));
  jcomport_c port(map_);
  port.SetWriteTimeout(20);
  ASSERT_TRUE(port.Open(2, 115200, 0)) << port.LastError();
  const std::vector<uint8_t> block(60000, 0xA5);
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) failed = !port.Write(static_cast<uint16_t>(block.size()), block.data());
  EXPECT_TRUE(failed);
}

TEST_F(SerialPortTest, CloseReleasesAWriterBlockedOnAModemThatNeverReads) {
  PtyPair modem;
  ASSERT_TRUE(map_.Assign(2, modem.slave_path));
  jcomport_c port(map_);
  port.SetWriteTimeout(0x7FFFFFFF);  // only Close can end the write
  ASSERT_TRUE(port.Open(2, 115200, 0)) << port.LastError();
  std::atomic<bool> writer_done{false};
  std::thread writer([&] {
    const std::vector<uint8_t> block(60000, 0x5A);
    while (port.Write(static_cast<uint16_t>(block.size()), block.data())) {
    }
    writer_done = true;
  });
  jos_sleep(50);  // the writer fills the buffer and blocks meanwhile
  port.Close();
  writer.join();
  EXPECT_TRUE(writer_done);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, CatchUpReturnsOnceEveryByteReceivedBeforeItWasHandedOn) {
  PtyPair modem;
  ASSERT_TRUE(map_.Assign(2, modem.slave_path));
  ByteCollector received;
  jcomport_c port(map_);
  ASSERT_TRUE(port.PushCallback(&received, &ByteCollector::Take));
  ASSERT_TRUE(port.Open(2, 115200, 0)) << port.LastError();
  EXPECT_TRUE(port.CatchUpReceived(0, {}));  // nothing pending: at once

  const std::vector<uint8_t> burst = Pattern(300, 3);
  {
    ReaderHold hold(port);
    ASSERT_TRUE(modem.Send(burst));
    ASSERT_TRUE(PortHasPendingBytes(port));
    EXPECT_FALSE(port.CatchUpReceived(20, {}));  // the reader is held: the time runs out

    // A stop ends the wait as well.
    std::stop_source stop;
    std::thread stopped([&] { EXPECT_FALSE(port.CatchUpReceived(kJosForever - 1, stop.get_token())); });
    stop.request_stop();
    stopped.join();

    std::atomic<bool> caught_up{false};
    std::thread waiter([&] { caught_up = port.CatchUpReceived(kJosForever - 1, {}); });
    hold.Release();
    waiter.join();
    EXPECT_TRUE(caught_up);
    // No wait here: every byte was handed on before the call returned.
    EXPECT_EQ(received.Bytes(), burst);
  }
  received.Clear();
  ASSERT_TRUE(modem.Send({0x01, 0x02}));
  ASSERT_TRUE(received.WaitFor(2));
  EXPECT_TRUE(port.CatchUpReceived(0, {}));
}

TEST_F(SerialPortTest, CloseEndsACatchUpThatWaitsForAHeldReader) {
  PtyPair modem;
  ASSERT_TRUE(map_.Assign(2, modem.slave_path));
  const InputQueueWatch queue(modem.slave_path);
  ByteCollector received;
  jcomport_c port(map_);
  ASSERT_TRUE(port.PushCallback(&received, &ByteCollector::Take));
  ASSERT_TRUE(port.Open(2, 115200, 0)) << port.LastError();
  ReaderHold hold(port);
  ASSERT_TRUE(modem.Send(Pattern(10, 1)));
  ASSERT_TRUE(PortHasPendingBytes(port));
  // The reader must hold bytes it cannot hand on, or Close could end before
  // the waiter even starts, and a closed port has nothing pending.
  ASSERT_TRUE(queue.ReaderTookSome(10));
  std::atomic<bool> caught_up{true};
  std::thread waiter([&] { caught_up = port.CatchUpReceived(kJosForever - 1, {}); });
  // Close joins the held reader, so it finishes only after the release; the
  // waiter is told first.
  std::thread closer([&] { port.Close(); });
  waiter.join();
  EXPECT_FALSE(caught_up);
  hold.Release();
  closer.join();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(port.CatchUpReceived(0, {}));  // a closed port has nothing pending
}

}  // namespace
