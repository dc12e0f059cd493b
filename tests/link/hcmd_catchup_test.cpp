// A reply still waiting for the port's reader when the next request is
// written: HCmd over the real serial code on a pseudo-terminal, the test
// plays the modem and holds the reader thread back as a loaded machine may.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "link/hcmd.h"
#include "link/hostframe.h"
#include "platform/jcomport.h"
#include "platform/portmap.h"
#include "platform/serial_pty.h"
#include "platform/settings.h"
#include "platform/threadstop.h"

namespace {

constexpr uint8_t kCom = 4;
constexpr uint8_t kType = 2;
constexpr uint8_t kOp = 6;
constexpr std::size_t kRequestWire = hostframe::kHeaderSize + 5 + 1;

std::vector<uint8_t> ReadWord(uint16_t index) {
  return {6, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 1, 0};
}

// The modem's answer: status 1 and the word's value.
std::vector<uint8_t> Answer(uint8_t value) {
  const uint8_t payload[] = {1, value, 0};
  std::vector<uint8_t> frame(hostframe::kMaxHostWire);
  frame.resize(hostframe::Encode(hostframe::kStart, hostframe::kClassResponse,
                                 hostframe::CommandByte(kType, kOp), payload, frame.data(), frame.size()));
  return frame;
}

class HCmdCatchUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(map_.Assign(kCom, modem_.slave_path));
    ASSERT_TRUE(port_.Open(kCom, 115200, 0)) << port_.LastError();
    hcmd_ = std::make_unique<HCmd>(&port_, nullptr, nullptr);
  }
  void TearDown() override {
    hcmd_.reset();
    port_.Close();
  }

  ScratchDir dir_;
  SettingsStore store_{dir_.path + "/settings.ini"};
  PortMap map_{store_};
  PtyPair modem_;
  jcomport_c port_{map_};
  std::unique_ptr<HCmd> hcmd_;
};

// The modem answers a read twice. The reader thread has not taken the
// second copy when the next read of another word is asked for: that read
// goes out only once the copy is stamped as earlier, so it gets its own
// word's value.
TEST_F(HCmdCatchUp, CopyOfAnAnswerTheReaderTakesLateDoesNotAnswerTheNextRequest) {
  const std::vector<uint8_t> first = ReadWord(81);
  const std::vector<uint8_t> second = ReadWord(82);
  CmdResult reply;
  std::atomic<bool> answered{false};
  std::thread asker([&] { answered = hcmd_->SendAndWait(kType, kOp, 5, first.data(), &reply, 2000); });
  ASSERT_EQ(modem_.Receive(kRequestWire).size(), kRequestWire);
  ASSERT_TRUE(modem_.Send(Answer(7)));
  asker.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(reply.data[0], 7);

  ReaderHold hold(port_);
  ASSERT_TRUE(modem_.Send(Answer(7)));  // the copy
  ASSERT_TRUE(PortHasPendingBytes(port_));
  CmdResult next;
  std::thread nextAsker([&] { answered = hcmd_->SendAndWait(kType, kOp, 5, second.data(), &next, 2000); });
  // While the reader is held nothing is written.
  const std::vector<uint8_t> early = modem_.Receive(kRequestWire, 200);
  EXPECT_TRUE(early.empty());
  hold.Release();
  const std::vector<uint8_t> request = early.empty() ? modem_.Receive(kRequestWire) : early;
  ASSERT_EQ(request.size(), kRequestWire);
  EXPECT_EQ(request[hostframe::kHeaderSize + 1], 82);
  ASSERT_TRUE(modem_.Send(Answer(9)));
  nextAsker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(next.data[0], 9);
  // The copy was dropped: as unmatched when the dispatcher saw it before the
  // request was written, else as stamped before it.
  const HCmd::Counters counters = hcmd_->GetCounters();
  EXPECT_EQ(counters.unmatchedReleased + counters.staleReleased, 1u);
}

// The stop of the caller's worker ends a request that waits for the held
// reader, and nothing is written.
TEST_F(HCmdCatchUp, StopOfTheCallersWorkerEndsTheWaitForTheReader) {
  ReaderHold hold(port_);
  ASSERT_TRUE(modem_.Send(Answer(7)));
  ASSERT_TRUE(PortHasPendingBytes(port_));
  const std::vector<uint8_t> word = ReadWord(81);
  std::stop_source stop;
  std::atomic<bool> answered{true};
  std::thread asker([&] {
    const ThreadStopScope scope(stop.get_token());
    answered = hcmd_->SendAndWait(kType, kOp, 5, word.data(), nullptr, 60000);
  });
  EXPECT_TRUE(modem_.Receive(kRequestWire, 100).empty());
  stop.request_stop();
  asker.join();
  EXPECT_FALSE(answered);
  hold.Release();
  EXPECT_TRUE(modem_.Receive(kRequestWire, 100).empty());
}

}  // namespace
