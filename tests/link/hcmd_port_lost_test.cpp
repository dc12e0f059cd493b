// The command layer and a port whose device goes away: a waiting command ends
// at the loss, the owner's listener hears the port and its device once, and
// a command without a port fails at once as not connected; once the device
// is back the next command opens the port again. Another owner listening on
// the same port, which joined before the command layer, may leave first or
// stay: the command layer hears the loss either way, and once it has gone a
// later loss no longer reaches it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "link/hcmd.h"
#include "sim/simfault.h"
#include "support/sim_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct LostListener {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> heard;  // "COM7 <device>"

  static void Hear(void* ctx, const std::string& port, const std::string& device) {
    auto* self = static_cast<LostListener*>(ctx);
    std::lock_guard guard(self->mutex);
    self->heard.push_back(port + " " + device);
    self->changed.notify_all();
  }
  bool WaitFor(std::size_t count, int ms) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, milliseconds(ms), [&] { return heard.size() >= count; });
  }
  std::vector<std::string> Heard() {
    std::lock_guard guard(mutex);
    return heard;
  }
};

// Another owner of the port's lost-port listeners, joined before the
// command layer.
enum class EarlierOwner : uint8_t { None, LeavesFirst, Stays };

struct LossCase {
  const char* name;
  bool duringCommand;  // the device goes while a command waits for its reply
  EarlierOwner earlier;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class PortLost : public ::testing::TestWithParam<LossCase> {};

TEST_P(PortLost, ListenerHearsItOnceAndCommandsFailAsNotConnectedUntilTheDeviceIsBack) {
  SimLink link;
  ASSERT_TRUE(link.Ok()) << link.Error();
  LostListener listener, earlier;
  const EarlierOwner owner = GetParam().earlier;
  if (owner != EarlierOwner::None) {
    ASSERT_TRUE(link.port().AddLostListener(&earlier, &LostListener::Hear));
  }
  const std::string device = link.pty().LinkPath();
  {
    HCmd hcmd(&link.port(), nullptr, nullptr);
    if (owner == EarlierOwner::LeavesFirst) link.port().RemoveLostListener(&earlier, &LostListener::Hear);
    ASSERT_TRUE(hcmd.AddPortLostListener(&listener, &LostListener::Hear));
    EXPECT_FALSE(hcmd.AddPortLostListener(&listener, &LostListener::Hear)) << "a second listener";
    ASSERT_TRUE(hcmd.Ping());
    EXPECT_TRUE(hcmd.IsConnected());

    constexpr uint32_t kLongTimeoutMs = 20000;
    const auto start = Clock::now();
    if (GetParam().duringCommand) {
      // The modem's device goes away instead of answering: the command ends
      // at the loss, long before its time-out.
      link.modem().SetFault({sim::FaultMode::RemovedDevice, 1});
      EXPECT_FALSE(hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, kLongTimeoutMs));
      EXPECT_LT(Clock::now() - start, milliseconds(3000)) << "the command waited out its time-out";
    } else {
      link.pty().Close();
    }
    ASSERT_TRUE(listener.WaitFor(1, 5000)) << "the loss was never heard";
    EXPECT_LT(Clock::now() - start, milliseconds(3000));
    EXPECT_FALSE(hcmd.IsConnected());

    const auto again = Clock::now();
    EXPECT_FALSE(hcmd.SendAndWait(0, 0, 0, nullptr, nullptr, kLongTimeoutMs));
    EXPECT_LT(Clock::now() - again, milliseconds(1000)) << "a command without a port waited";
    EXPECT_EQ(listener.Heard(), std::vector<std::string>{"COM7 " + device}) << "heard more than once";
    if (owner == EarlierOwner::Stays) {
      ASSERT_TRUE(earlier.WaitFor(1, 5000));
      EXPECT_EQ(earlier.Heard(), std::vector<std::string>{"COM7 " + device});
    }

    link.modem().PlugBack();
    if (!link.pty().IsOpen()) link.pty().Reopen();
    EXPECT_TRUE(hcmd.Ping()) << "the device is back but the port stays closed";
    EXPECT_TRUE(hcmd.IsConnected());
    hcmd.RemovePortLostListener(&listener, &LostListener::Hear);
  }
  // The command layer has gone and left the list: a later loss reaches the
  // owners still there and runs into no destroyed object (the sanitizers see
  // a call into it).
  LostListener later;
  ASSERT_TRUE(link.port().AddLostListener(&later, &LostListener::Hear));
  link.pty().Close();
  ASSERT_TRUE(later.WaitFor(1, 5000)) << "the second loss was never heard";
  EXPECT_EQ(earlier.Heard().size(), owner == EarlierOwner::Stays ? 2u : 0u);
  link.port().RemoveLostListener(&later, &LostListener::Hear);
  link.port().RemoveLostListener(&earlier, &LostListener::Hear);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortLost,
                         ::testing::Values(LossCase{"WhileIdle", false, EarlierOwner::None},
                                           LossCase{"DuringACommand", true, EarlierOwner::None},
                                           LossCase{"WhileIdleAfterAnEarlierOwnerLeft", false,
                                                    EarlierOwner::LeavesFirst},
                                           LossCase{"DuringACommandBesideAnEarlierOwner", true,
                                                    EarlierOwner::Stays}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
