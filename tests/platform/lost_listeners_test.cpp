// The port's lost-port listeners: owners join and leave in any order, each
// removing its own entry; a loss tells every listener once; a listener that
// joins or leaves while a loss is told on another thread neither waits for
// the others nor is called after it has left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byteport.h"

namespace {

using std::chrono::seconds;

// A port whose device the test pulls.
class PulledPort : public BytePort {
 public:
  bool Write(uint16_t, const uint8_t*) override { return false; }
  bool Reopen() override { return false; }
  bool PushCallback(void* ctx, ByteCallback fn) override { return PushConsumer(ctx, fn); }
  bool PopCallback() override { return PopConsumer(); }
  bool GetPortName(std::string& name) const override {
    name = "COM4";
    return true;
  }
  uint32_t GetBaud() const override { return 115200; }
  void Pull() { ReportLost("COM4", "/dev/ttyUSB0"); }
};

// An owner that counts what it hears; the calls of all owners of a test go
// into one log, in the order they came.
struct Owner {
  std::string name;
  std::vector<std::string>* log = nullptr;
  std::mutex* log_mutex = nullptr;

  static void Hear(void* ctx, const std::string& port, const std::string& device) {
    auto* self = static_cast<Owner*>(ctx);
    std::lock_guard guard(*self->log_mutex);
    self->log->push_back(self->name + " " + port + " " + device);
  }
};

// An owner whose call holds until the test lets it go, so that the test can
// act while a loss is being told.
struct HeldOwner {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool released = false;
  std::atomic<int> calls{0};
  std::atomic<bool> running{false};

  static void Hear(void* ctx, const std::string&, const std::string&) {
    auto* self = static_cast<HeldOwner*>(ctx);
    self->running = true;
    ++self->calls;
    std::unique_lock lock(self->mutex);
    self->inside = true;
    self->changed.notify_all();
    self->changed.wait(lock, [self] { return self->released; });
    self->running = false;
  }
  bool WaitInside() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, seconds(5), [this] { return inside; });
  }
  void Release() {
    std::lock_guard guard(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(LostListeners, OwnersLeaveInAnyOrderAndEveryOwnerStillThereIsToldOnce) {
  std::array<int, 3> order{0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << "leaving in the order " << order[0] << order[1] << order[2]);
    PulledPort port;
    std::mutex log_mutex;
    std::vector<std::string> log;
    std::array<Owner, 3> owners{Owner{"0", &log, &log_mutex}, Owner{"1", &log, &log_mutex},
                                Owner{"2", &log, &log_mutex}};
    for (Owner& o : owners) ASSERT_TRUE(port.AddLostListener(&o, &Owner::Hear));
    port.Pull();
    EXPECT_EQ(log, (std::vector<std::string>{"0 COM4 /dev/ttyUSB0", "1 COM4 /dev/ttyUSB0", "2 COM4 /dev/ttyUSB0"}))
        << "told in the order they joined, once each";
    std::vector<int> staying{0, 1, 2};
    for (int leaving : order) {
      port.RemoveLostListener(&owners[leaving], &Owner::Hear);
      staying.erase(std::find(staying.begin(), staying.end(), leaving));
      log.clear();
      port.Pull();
      std::vector<std::string> expected;
      for (int s : staying) expected.push_back(std::to_string(s) + " COM4 /dev/ttyUSB0");
      EXPECT_EQ(log, expected) << "after owner " << leaving << " left";
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(LostListeners, AnOwnerJoinsOnceWithItsOwnEntry) {
  PulledPort port;
  std::mutex log_mutex;
  std::vector<std::string> log;
  Owner a{"a", &log, &log_mutex}, b{"b", &log, &log_mutex};
  const PortLostHook other = [](void*, const std::string&, const std::string&) {};
  EXPECT_FALSE(port.AddLostListener(&a, nullptr));
  ASSERT_TRUE(port.AddLostListener(&a, &Owner::Hear));
  EXPECT_FALSE(port.AddLostListener(&a, &Owner::Hear)) << "the same entry twice";
  EXPECT_TRUE(port.AddLostListener(&a, other)) << "another function of the same owner";
  ASSERT_TRUE(port.AddLostListener(&b, &Owner::Hear));
  // Removing an entry that is not there, or another owner's function, takes
  // nobody's entry away.
  port.RemoveLostListener(&b, other);
  port.RemoveLostListener(&log, &Owner::Hear);
  port.RemoveLostListener(&a, other);
  port.Pull();
  EXPECT_EQ(log, (std::vector<std::string>{"a COM4 /dev/ttyUSB0", "b COM4 /dev/ttyUSB0"}));
  // Leaving and joining again puts it last.
  port.RemoveLostListener(&a, &Owner::Hear);
  ASSERT_TRUE(port.AddLostListener(&a, &Owner::Hear));
  log.clear();
  port.Pull();
  EXPECT_EQ(log, (std::vector<std::string>{"b COM4 /dev/ttyUSB0", "a COM4 /dev/ttyUSB0"}));
}

// The command layer listens; while the loss is being told to it, another
// owner joins (a dialog that opens) and a third, not told yet, leaves: both
// return at once, the command layer is told, the owner that left is not,
// and the one that joined hears the next loss.
TEST(LostListeners, OwnersJoiningAndLeavingWhileALossIsToldNeitherWaitNorLoseTheCommandLayersNews) {
  PulledPort port;
  HeldOwner command_layer;
  std::mutex log_mutex;
  std::vector<std::string> log;
  Owner leaving{"leaving", &log, &log_mutex}, joining{"joining", &log, &log_mutex};
  ASSERT_TRUE(port.AddLostListener(&command_layer, &HeldOwner::Hear));
  ASSERT_TRUE(port.AddLostListener(&leaving, &Owner::Hear));
  std::thread reader([&] { port.Pull(); });
  ASSERT_TRUE(command_layer.WaitInside());

  auto joined = std::async(std::launch::async, [&] { return port.AddLostListener(&joining, &Owner::Hear); });
  auto left = std::async(std::launch::async, [&] { port.RemoveLostListener(&leaving, &Owner::Hear); });
  const bool joined_at_once = joined.wait_for(seconds(5)) == std::future_status::ready;
  const bool left_at_once = left.wait_for(seconds(5)) == std::future_status::ready;
  command_layer.Release();
  reader.join();
  EXPECT_TRUE(joined_at_once) << "joining waited for another owner's call";
  EXPECT_TRUE(left_at_once) << "leaving waited for another owner's call";
  EXPECT_TRUE(joined.get());
  left.get();
  EXPECT_EQ(command_layer.calls.load(), 1);
  EXPECT_TRUE(log.empty()) << log.front();

  port.Pull();
  EXPECT_EQ(command_layer.calls.load(), 2);
  EXPECT_EQ(log, std::vector<std::string>{"joining COM4 /dev/ttyUSB0"});
  port.RemoveLostListener(&command_layer, &HeldOwner::Hear);
  port.RemoveLostListener(&joining, &Owner::Hear);
}

// An owner that leaves while its own call runs on the reader thread waits
// for that call's end; one that leaves from inside its own call goes on at
// once. Neither is called again.
TEST(LostListeners, LeavingReturnsOnlyOnceTheOwnersCallHasEnded) {
  PulledPort port;
  HeldOwner owner;
  ASSERT_TRUE(port.AddLostListener(&owner, &HeldOwner::Hear));
  std::thread reader([&] { port.Pull(); });
  ASSERT_TRUE(owner.WaitInside());
  std::atomic<bool> removing{false};
  std::thread remover([&] {
    removing = true;
    port.RemoveLostListener(&owner, &HeldOwner::Hear);
    EXPECT_FALSE(owner.running.load()) << "left while its call still ran";
  });
  while (!removing) std::this_thread::yield();
  owner.Release();
  remover.join();
  reader.join();
  port.Pull();
  EXPECT_EQ(owner.calls.load(), 1);

  struct SelfRemover {
    BytePort* port;
    int calls = 0;
    static void Hear(void* ctx, const std::string&, const std::string&) {
      auto* self = static_cast<SelfRemover*>(ctx);
      ++self->calls;
      self->port->RemoveLostListener(self, &SelfRemover::Hear);
    }
  } self_remover{&port};
  ASSERT_TRUE(port.AddLostListener(&self_remover, &SelfRemover::Hear));
  port.Pull();
  port.Pull();
  EXPECT_EQ(self_remover.calls, 1);
}

// Owners come and go on their threads while losses are told on another:
// each is called only while it has joined, and an owner that stays hears
// every loss once.
TEST(LostListeners, OwnersComingAndGoingDuringLossesAreCalledOnlyWhileTheyListen) {
  PulledPort port;
  struct Counter {
    std::atomic<int> calls{0};
    std::atomic<bool> listening{false};
    std::atomic<int> stray{0};  // calls while it was not listening
    static void Hear(void* ctx, const std::string&, const std::string&) {
      auto* self = static_cast<Counter*>(ctx);
      if (!self->listening) ++self->stray;
      ++self->calls;
    }
  };
  constexpr int kLosses = 400, kVisits = 400;
  Counter staying;
  staying.listening = true;
  ASSERT_TRUE(port.AddLostListener(&staying, &Counter::Hear));
  std::array<Counter, 3> visitors;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (Counter& v : visitors) {
    threads.emplace_back([&port, &v, &go] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kVisits; ++i) {
        v.listening = true;
        ASSERT_TRUE(port.AddLostListener(&v, &Counter::Hear));
        port.RemoveLostListener(&v, &Counter::Hear);
        v.listening = false;
      }
    });
  }
  threads.emplace_back([&port, &go] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kLosses; ++i) port.Pull();
  });
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(staying.calls.load(), kLosses);
  for (const Counter& v : visitors) EXPECT_EQ(v.stray.load(), 0) << "called after it had left";
  port.RemoveLostListener(&staying, &Counter::Hear);
}

}  // namespace
