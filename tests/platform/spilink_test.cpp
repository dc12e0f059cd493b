// The SPI link against a simulated modem that sits behind the parallel-port
// registers and clocks the bits in and out itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/settings.h"
#include "serial_pty.h"
#include "spi_peer.h"

namespace {

// Checks the SPI side of the port class from single words up to whole sends, with no hardware
// attached. The first test calls the word exchange directly; the fixture builds ports whose
// register factory connects them to a modem object the test also holds. Bytes written to the port
// are looked for in that modem, and bytes queued in the modem come back through the port's
// callback. The factory runs during Open, so a stall or an open failure is set up before it.
TEST(SpiWord, TenBitsGoEachWayMostSignificantFirst) {
  struct Case {
    uint16_t host_word;
    int modem_byte;  // -1: the modem has nothing to send
    uint16_t expected_from_modem;
  };
  // Bit 8 marks a byte as present and the low eight bits hold it: a queued 0x5A reads back as
  // 0x15A. A queued 0x00 gives 0x100, which keeps it apart from 0x000, nothing to send.
  const Case cases[] = {
      {0x1A5, 0x5A, 0x15A}, {0x000, -1, 0x000}, {0x1FF, 0x00, 0x100},
      {0x100, 0xFF, 0x1FF}, {0x181, 0x81, 0x181}, {0x000, 0x7E, 0x17E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_word);
    auto peer = std::make_shared<SpiPeer>();
    SpiPeerRegisters regs(peer);
    if (c.modem_byte >= 0) peer->Queue({static_cast<uint8_t>(c.modem_byte)});
    uint8_t shadow = spi::kAllOutputs;

    EXPECT_EQ(SpiExchangeWord(regs, shadow, c.host_word), c.expected_from_modem);
    EXPECT_EQ(peer->WordsFromHost(), std::vector<uint16_t>{c.host_word});
    EXPECT_EQ(peer->WordsCut(), 0);
    EXPECT_TRUE(peer->QueueEmpty());
    // 6 select writes, 5 per bit, data high, 6 deselect writes.
    EXPECT_EQ(peer->Writes(), 6 + 10 * 5 + 1 + 6);
    // The shadow copy and the real lines must both be back at the idle level, or the two would
    // disagree when the next word starts.
    EXPECT_EQ(shadow, spi::kAllOutputs);
    EXPECT_EQ(peer->Lines(), spi::kAllOutputs);
  }
}

class SpiPortTest : public ::testing::Test {
 protected:
  SpiPortTest() : store_(dir_.path + "/settings.ini"), map_(store_, {dir_.path, dir_.path}) {}

  // A port whose SPI links run on the simulated modem.
  std::unique_ptr<jcomport_c> MakePort(uint32_t stall_ms = 5000) {
    // Captures the fixture, not copies, so peer_ and fail_open_ count as they stand when Open
    // calls it. The fixture must outlive the port.
    auto factory = [this](const std::string& device, std::string& error) -> std::unique_ptr<ParallelPortRegisters> {
      devices_.push_back(device);
      if (fail_open_) {
        error = "no such device";
        return nullptr;
      }
      return std::make_unique<SpiPeerRegisters>(peer_);
    };
    return std::make_unique<jcomport_c>(map_, factory, SpiLink::Timing{5, stall_ms});
  }

  // Declaration order matters: store_ takes its path from dir_, and map_ is built on store_.
  ScratchDir dir_;
  SettingsStore store_;
  PortMap map_;
  std::shared_ptr<SpiPeer> peer_ = std::make_shared<SpiPeer>();
  std::vector<std::string> devices_;
  bool fail_open_ = false;
};

TEST_F(SpiPortTest, BytesRoundTripBetweenHostAndModemOnEachLink) {
  struct Case {
    uint8_t port;
    const char* name;
    uint16_t base;
    const char* device;
  };
  const Case cases[] = {{102, "SPI1", 0x378, "/parport0"},
                        {103, "SPI2", 0x278, "/parport1"},
                        {104, "SPI3", 0x3BC, "/parport2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_ = std::make_shared<SpiPeer>();
    devices_.clear();
    // Declared before the port so that it is destroyed after it, as the port is given a pointer to
    // it.
    ByteCollector received;
    auto port = MakePort();
    ASSERT_TRUE(port->PushCallback(&received, &ByteCollector::Take));
    const auto to_host = Pattern(300, c.port);
    peer_->Queue(to_host);

    ASSERT_TRUE(port->Open(c.port, 0, 0)) << port->LastError();
    EXPECT_EQ(devices_, std::vector<std::string>{dir_.path + c.device});
    std::string name;
    ASSERT_TRUE(port->GetPortName(name));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(port->GetSpiBase(), c.base);
    EXPECT_EQ(jcomport_c::SpiBaseAddress(c.port), c.base);

    // Several sends in a row: each ends only when the modem has all bytes.
    std::vector<uint8_t> sent;
    for (uint16_t size : {1, 200, 37}) {
      const auto bytes = Pattern(size, static_cast<uint8_t>(size));
      ASSERT_TRUE(port->Write(size, bytes.data()));
      sent.insert(sent.end(), bytes.begin(), bytes.end());
      EXPECT_EQ(peer_->Received(), sent);
    }
    // The sends carry 1 + 200 + 37 = 238 bytes but the modem holds 300. A word brings at most one
    // byte, so at least 62 words must run without host data.
    ASSERT_TRUE(received.WaitFor(to_host.size()));
    EXPECT_EQ(received.Bytes(), to_host);
    EXPECT_EQ(peer_->WordsCut(), 0);
    port->Close();
    EXPECT_FALSE(port->GetPortName(name));
  }
}

TEST_F(SpiPortTest, SendFailsWhenTheModemStopsAskingForWordsAndTheNextSendWorks) {
  // Long enough that a loaded machine never stalls the second send.
  auto port = MakePort(500);
  peer_->SetStalled(true);
  ASSERT_TRUE(port->Open(102, 0, 0)) << port->LastError();
  {
    // Freed right after the failed send: the link must not touch it again.
    auto bytes = std::make_unique<std::vector<uint8_t>>(Pattern(5, 0x40));
    EXPECT_FALSE(port->Write(5, bytes->data()));
  }
  const auto before = peer_->Received().size();
  EXPECT_LE(before, 1u);  // at most the word of the first ready change

  peer_->SetStalled(false);
  // The modem asks for a word by changing its ready line, so one change is made by hand to get the
  // exchange going again.
  peer_->ToggleReady();
  const std::vector<uint8_t> next = {0xA1, 0xB2, 0xC3};
  ASSERT_TRUE(port->Write(3, next.data()));
  const auto got = peer_->Received();
  // Counted from before, which may be 0 or 1. Exactly three more bytes also means that nothing
  // left over from the failed send goes out.
  ASSERT_EQ(got.size(), before + 3);
  EXPECT_EQ(std::vector<uint8_t>(got.end() - 3, got.end()), next);
}

TEST_F(SpiPortTest, CloseFailsASendThatWaitsForTheModem) {
  auto port = MakePort(0x7FFFFFFF);  // only Close can end the send
  peer_->SetStalled(true);
  ASSERT_TRUE(port->Open(103, 0, 0)) << port->LastError();
  // Starts at -1, so a 0 can only come from a Write that returned false.
  std::atomic<int> result{-1};
  std::thread writer([&] {
    const auto bytes = Pattern(10, 1);
    result = port->Write(10, bytes.data()) ? 1 : 0;
  });
  // Nothing signals that the writer is waiting; the pause gives it time to be inside Write when
  // Close comes.
  jos_sleep(30);
  port->Close();
  writer.join();
  EXPECT_EQ(result, 0);
}

TEST_F(SpiPortTest, SendReportsOnTheDebugConsole) {
  std::vector<std::string> lines;
  auto port = MakePort();
  port->SetTraceHook(&lines, [](void* ctx, const char* text) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(text);
  });
  ASSERT_TRUE(port->Open(102, 0, 0)) << port->LastError();
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_FALSE(port->Write(0, bytes));
  EXPECT_FALSE(port->Write(3, nullptr));
  EXPECT_TRUE(port->Write(3, bytes));
  port->Close();

  char expected[64];
  // The trace shows only the low 32 bits of the pointer: 0x7FFE12345678 would print as 0x12345678.
  std::snprintf(expected, sizeof expected, "SPI_send_data: ptr=0x%08X  len=3\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes) & 0xFFFFFFFFu));
  // The whole list is compared, so Open and Close must add no line of their own.
  EXPECT_EQ(lines, (std::vector<std::string>{"SPI_send_data: FAILURE\n", "SPI_send_data: FAILURE\n", expected}));
}

TEST_F(SpiPortTest, ResetModemPulsesTheResetLineLowThenHigh) {
  auto port = MakePort();
  ASSERT_TRUE(port->Open(104, 0, 0)) << port->LastError();
  port->ResetModem();
  EXPECT_EQ(peer_->ResetPulses(), 1);
  EXPECT_NE(peer_->Lines() & spi::kReset, 0);
}

TEST_F(SpiPortTest, LinksThatCannotBeOpenedSayWhichAndWhy) {
  fail_open_ = true;
  auto port = MakePort();
  EXPECT_FALSE(port->Open(101, 0, 0));  // 101 is no SPI link
  // An unknown port number is refused before the factory is asked for any device.
  EXPECT_TRUE(devices_.empty());
  EXPECT_FALSE(port->Open(102, 0, 0));
  EXPECT_EQ(port->LastError(), "Cannot open SPI1 (" + dir_.path + "/parport0): no such device");
  EXPECT_EQ(port->GetPort(), 0);

  // The kernel driver's registers: no such device file in the scratch folder.
  jcomport_c real(map_);
  EXPECT_FALSE(real.Open(103, 0, 0));
  EXPECT_NE(real.LastError().find("SPI2 (" + dir_.path + "/parport1): no such device"), std::string::npos)
      << real.LastError();
}

}  // namespace
