// The data-link commands (type 3: routing and node tables) and the legacy
// single-byte commands: the request of each on the wire and its result for
// every kind of reply; the late answer of a legacy data packet.
#include <atomic>
#include <memory>
#include <thread>

#include "link/hcmd_wrappers_sim_fixture.h"

namespace {

using namespace wrappers_test;

// Sixteen different bytes, so a shifted or shortened copy shows up. The summaries print the first
// two, 10 11.
const std::vector<uint8_t> kSerial = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                      0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// Builds a node answer: node 5 and parent 1 as little-endian words, the 16 serial bytes, then the
// state, 21 bytes in all. With `withExtra` a 22nd byte follows, 0x77, which the summaries show as
// 119.
std::vector<uint8_t> NodeReply(uint8_t state, bool withExtra) {
  std::vector<uint8_t> d = {0x05, 0x00, 0x01, 0x00};
  d.insert(d.end(), kSerial.begin(), kSerial.end());
  d.push_back(state);
  if (withExtra) d.push_back(0x77);
  return d;
}

// Puts a query's result and all its outputs into one string, so a single comparison also shows
// whether a failed call left its outputs alone. State and extra go through int and appear as
// decimal numbers.
std::string NodeSummary(bool ok, uint16_t node, uint16_t parent, const uint8_t* serial,
                        uint8_t state, uint8_t extra) {
  return Str(ok) + " " + std::to_string(node) + " " + std::to_string(parent) + " " +
         Hex(serial, 2) + " " + Str(int(state)) + " " + Str(int(extra));
}

// Each case gives the command byte, the payload expected on the wire, the call, and the text
// expected for each kind of reply. For the calls that return a CmdStatus, 0 is success, 2 an
// answer that came but was refused by its status or length, and 1 no answer taken.
std::vector<WrapperCase> RoutingCases() {
  return {
      {"WriteRouteEntry", 0x62, {0, 0x03, 0x00, 0x09, 0x00},
       [](HCmd& h) { return Str(h.WriteRouteEntry(3, 9)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"WriteSrcRouteEntry", 0x62, {1, 0x05, 0x00, 0x01, 0x00},
       [](HCmd& h) { return Str(h.WriteSrcRouteEntry(5, 1)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"ReadRouteEntry", 0x63, {0, 0x02, 0x00},
       [](HCmd& h) {
         // 99 occurs in none of the replies, so "99 99" proves that a failed read wrote nothing.
         // In the good reply the words are little-endian: 09 01 is 0x0109, or 265. The reply's
         // first byte must repeat the table asked for; with another one the call ends as if
         // unanswered (1), not as a bad answer (2).
         uint16_t a = 99, b = 99;
         const CmdStatus s = h.ReadRouteEntry(2, &a, &b);
         return Str(s) + " " + std::to_string(a) + " " + std::to_string(b);
       },
       {{Reply::Ok({0, 0x03, 0x00, 0x09, 0x01}), "0 3 265"},
        {Reply::Ok({1, 0x03, 0x00, 0x09, 0x01}), "1 99 99"},  // the other table's echo: not its answer
        {Reply::Ok({0, 0x03, 0x00, 0x09}), "2 99 99"},
        {Reply::Status(0, {0, 3, 0, 9, 0}), "2 99 99"},
        {Reply::None(), "1 99 99"}}},
      {"ReadSrcRouteEntry", 0x63, {1, 0x04, 0x00},
       [](HCmd& h) {
         // With a pointer for the age, the reply needs its sixth byte. The five-byte reply gives 2
         // and leaves even the two words it does carry unwritten.
         uint16_t a = 99, b = 99;
         uint8_t age = 99;
         const CmdStatus s = h.ReadSrcRouteEntry(4, &a, &b, &age);
         return Str(s) + " " + std::to_string(a) + " " + std::to_string(b) + " " + Str(int(age));
       },
       {{Reply::Ok({1, 0x05, 0x00, 0x01, 0x00, 7}), "0 5 1 7"},
        {Reply::Ok({0, 0x05, 0x00, 0x01, 0x00, 7}), "1 99 99 99"},  // the other table's echo
        {Reply::Ok({1, 0x05, 0x00, 0x01, 0x00}), "2 99 99 99"},  // no age byte
        {Reply::None(), "1 99 99 99"}}},
      {"ReadSrcRouteEntryWithoutAge", 0x63, {1, 0x04, 0x00},
       [](HCmd& h) {
         // The same five-byte reply that fails when an age is asked for succeeds here: a null age
         // pointer drops the need for that byte.
         uint16_t a = 99, b = 99;
         const CmdStatus s = h.ReadSrcRouteEntry(4, &a, &b, nullptr);
         return Str(s) + " " + std::to_string(a) + " " + std::to_string(b);
       },
       {{Reply::Ok({1, 0x05, 0x00, 0x01, 0x00}), "0 5 1"}}},
      {"RemoveRouteEntry", 0x64, {1, 0x08, 0x00},
       [](HCmd& h) { return Str(h.RemoveRouteEntry(1, 8)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"QueryRoutingPair", 0x65, {1},
       [](HCmd& h) {
         // The argument 7 goes out as the byte 1, as the expected payload shows. The reply holds
         // two little-endian words, 00 01 for 256 and 0A 00 for 10; three bytes are too few and
         // neither output is written.
         uint16_t mx = 99, cur = 99;
         const CmdStatus s = h.QueryRoutingPair(7, &mx, &cur);
         return Str(s) + " " + std::to_string(mx) + " " + std::to_string(cur);
       },
       {{Reply::Ok({0x00, 0x01, 0x0A, 0x00}), "0 256 10"},
        {Reply::Ok({0x00, 0x01, 0x0A}), "2 99 99"},
        {Reply::Status(0, {0, 1, 10, 0}), "2 99 99"},
        {Reply::None(), "1 99 99"}}},
      {"EraseRoutes", 0x66, {0}, [](HCmd& h) { return Str(h.EraseRoutes(0)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"SaveRoutes", 0x67, {1}, [](HCmd& h) { return Str(h.SaveRoutes(1)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"RxAck", 0x6B, {}, [](HCmd& h) { return Str(h.RxAck()); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}, {Reply::None(), "false"}}},
  };
}

// The first payload byte selects the key: 0 an index, 1 a node id, each followed by a word, and 2
// a serial number, followed by its 16 bytes. Another kind, such as 5 in the last case, is sent
// without any key.
std::vector<WrapperCase> NodeTableCases() {
  std::vector<uint8_t> bySerial = {2};
  bySerial.insert(bySerial.end(), kSerial.begin(), kSerial.end());
  return {
      {"QueryNodeByIndex", 0x69, {0, 0x03, 0x00},
       [](HCmd& h) {
         // Whether the extra byte is required depends on the state. State 3 without it fails when
         // the caller passed a pointer for it, while state 2 without it succeeds and leaves
         // `extra` at 99. Status 2 fails the query even with a complete payload.
         uint16_t node = 99, parent = 99;
         uint8_t serial[16] = {}, state = 99, extra = 99;
         const bool ok = h.QueryNode(0, 3, &node, &parent, serial, &state, &extra);
         return NodeSummary(ok, node, parent, serial, state, extra);
       },
       {{Reply::Ok(NodeReply(3, true)), "true 5 1 10 11 3 119"},
        {Reply::Ok(NodeReply(2, false)), "true 5 1 10 11 2 99"},  // extra untouched
        {Reply::Ok(NodeReply(3, false)), "false 99 99 00 00 99 99"},
        {Reply::Ok({0x05, 0x00, 0x01}), "false 99 99 00 00 99 99"},
        {Reply::Status(2, NodeReply(2, false)), "false 99 99 00 00 99 99"},
        {Reply::None(), "false 99 99 00 00 99 99"}}},
      {"QueryNodeById", 0x69, {1, 0x05, 0x00},
       [](HCmd& h) {
         // `node` is input as well as output here: its 5 becomes the 05 00 on the wire, and the
         // index argument 0 is not sent. The null `extra` lets a state 3 reply pass without the
         // byte that QueryNodeByIndex needs.
         uint16_t node = 5, parent = 99;
         uint8_t serial[16] = {}, state = 99;
         const bool ok = h.QueryNode(1, 0, &node, &parent, serial, &state, nullptr);
         return NodeSummary(ok, node, parent, serial, state, 0);
       },
       {{Reply::Ok(NodeReply(3, false)), "true 5 1 10 11 3 0"}}},
      {"QueryNodeBySerial", 0x69, bySerial,
       [](HCmd& h) {
         // The serial buffer must hold the key before the call, since its 16 bytes are the
         // request. `node` starts at 99, so the 5 in the result can only come from the reply.
         uint16_t node = 99, parent = 99;
         uint8_t serial[16], state = 99;
         std::copy(kSerial.begin(), kSerial.end(), serial);
         const bool ok = h.QueryNode(2, 0, &node, &parent, serial, &state, nullptr);
         return NodeSummary(ok, node, parent, serial, state, 0);
       },
       {{Reply::Ok(NodeReply(2, false)), "true 5 1 10 11 2 0"}}},
      {"DeleteNodeInfoById", 0x6A, {1, 0x22, 0x00},
       [](HCmd& h) { return Str(h.DeleteNodeInfo(1, 0x22, nullptr)); },
       {{Reply::Status(1), "true"}, {Reply::Status(2), "false"}, {Reply::None(), "false"}}},
      {"DeleteNodeInfoBySerial", 0x6A, bySerial,
       [](HCmd& h) { return Str(h.DeleteNodeInfo(2, 0, kSerial.data())); },
       {{Reply::Status(1), "true"}}},
      {"DeleteNodeInfoOtherKindSendsItsByteAlone", 0x6A, {5},
       [](HCmd& h) { return Str(h.DeleteNodeInfo(5, 0x1234, nullptr)); },
       {{Reply::Status(1), "true"}}},
  };
}

// The legacy command bytes share values: 0xE0 serves SetRxType, SetRepeats and
// WriteDataLinkParams, and their payloads here differ in length: 1, 2 and 112 bytes. Each record
// byte equals its position, so a lost or moved byte breaks the comparison.
std::vector<WrapperCase> LegacyCases() {
  std::vector<uint8_t> record(112);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i);
  return {
      {"SetAddress", 0xA0, {0x01, 0x00, 0x02, 0x00},
       [](HCmd& h) { return Str(h.SetAddress(1, 2)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"SetRxType", 0xE0, {0x3F}, [](HCmd& h) { return Str(h.SetRxType(0x3F)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"SetRepeats", 0xE0, {3, 4}, [](HCmd& h) { return Str(h.SetRepeats(3, 4)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}}},
      {"SetModulation", 0xC0, {2}, [](HCmd& h) { return Str(h.SetModulation(2)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}}},
      {"ReadDataLinkParams", 0x00, {0},
       [](HCmd& h) {
         // The 0xEE fill shows which bytes the call wrote. A two-byte reply sets the count to 2
         // and zeroes the rest, up to bytes 110 and 111; a 120-byte reply is cut to the 112 the
         // buffer holds. On failure both the buffer and the count of 999 stay as they were.
         uint8_t rec[112];
         std::fill(std::begin(rec), std::end(rec), 0xEE);
         uint32_t n = 999;
         const CmdStatus s = h.ReadDataLinkParams(rec, &n);
         return Str(s) + " " + std::to_string(n) + " " + Hex(rec, 3) + " " + Hex(rec + 110, 2);
       },
       {{Reply::Ok({1, 2}), "0 2 01 02 00 00 00"},
        {Reply::Ok(std::vector<uint8_t>(120, 0x42)), "0 112 42 42 42 42 42"},
        {Reply::Status(0, {1, 2}), "2 999 ee ee ee ee ee"},
        {Reply::None(), "1 999 ee ee ee ee ee"}}},
      {"WriteDataLinkParams", 0xE0, record,
       [record](HCmd& h) { return Str(h.WriteDataLinkParams(record.data(), 112)); },
       {{Reply::Ok(), "0"}, {Reply::Status(0), "2"}, {Reply::None(), "1"}}},
      {"GetNetNode", 0xC0, {0},
       [](HCmd& h) {
         // Success is not tied to status 1: status 5 with four bytes is accepted. Status 0 or a
         // payload of three bytes fails and leaves both outputs at 99.
         uint16_t net = 99, node = 99;
         const bool ok = h.GetNetNode(&net, &node);
         return Str(ok) + " " + std::to_string(net) + " " + std::to_string(node);
       },
       {{Reply::Status(5, {0x0A, 0x00, 0x0B, 0x00}), "true 10 11"},
        {Reply::Ok({0x0A, 0x00, 0x0B}), "false 99 99"},
        {Reply::Status(0, {1, 0, 2, 0}), "false 99 99"},
        {Reply::None(), "false 99 99"}}},
      {"SendDataPacket", 0x20, {0x01, 0x02, 0x34, 0x12, 0x05, 0x00, 0x06, 0x00, 0xAA, 0xBB},
       [](HCmd& h) {
         // The wire order differs from the argument order: the single bytes 1 and 2 come first,
         // then 0x1234, 5 and 6 as little-endian words, then the data. The data length is not a
         // field of its own. Success is status 0xC0, so the usual status 1 counts as a failure.
         const uint8_t d[2] = {0xAA, 0xBB};
         return Str(h.SendDataPacket(0x1234, 5, 6, 1, 2, 2, d));
       },
       {{Reply::Status(0xC0), "true"},
        {Reply::Status(1), "false"},  // short packet not sent
        {Reply::Status(2), "false"},
        {Reply::None(), "false", 4}}},  // four tries
      {"SendDataPacketLocked", 0x20, {0x01, 0x02, 0x34, 0x12, 0x05, 0x00, 0x06, 0x00, 0xAA},
       [](HCmd& h) {
         const uint8_t d[1] = {0xAA};
         return Str(h.SendDataPacketLocked(0x1234, 5, 6, 1, 2, 1, d));
       },
       {{Reply::Status(0xC0), "true"}, {Reply::None(), "false", 4}}},
      {"SendDataRecord", 0x20, {0x07, 0x00, 0x61, 0x62, 0x63},
       [](HCmd& h) {
         // Only the id, as 07 00, and the first `length` data bytes go out; the length itself does
         // not. Unlike a data packet, an unanswered record is not expected to be tried again.
         LegacyDataRecord r;
         r.id = 7;
         r.length = 3;
         r.data[0] = 'a';
         r.data[1] = 'b';
         r.data[2] = 'c';
         return Str(h.SendDataRecord(r));
       },
       {{Reply::Ok(), "true"}, {Reply::Status(0), "false"}, {Reply::None(), "false"}}},
  };
}

TEST(HCmdDataWrappers, RoutingRequestsOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(RoutingCases());
}

TEST(HCmdDataWrappers, NodeTableRequestsOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(NodeTableCases());
}

TEST(HCmdLegacyWrappers, EachRequestOnTheWireAndEachReplyKind) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  f.Run(LegacyCases());
}

// Each length is one past its limit or zero, and the last call asks by serial number without
// giving one. The scripted port records every write, so an empty list proves that the refusal came
// before anything was sent.
TEST(HCmdLegacyWrappers, OverlongOrEmptyRequestsAreRefusedUnsent) {
  WireFixture f;
  std::vector<uint8_t> data(2100, 0x11);
  EXPECT_FALSE(f.hcmd().SendDataPacket(1, 2, 3, 0, 0, HCmd::kMaxDataPacket + 1, data.data()));
  EXPECT_FALSE(f.hcmd().SendDataPacket(1, 2, 3, 0, 0, 0, data.data()));
  EXPECT_FALSE(f.hcmd().SendDataPacketLocked(1, 2, 3, 0, 0, 1901, data.data()));
  EXPECT_EQ(f.hcmd().WriteDataLinkParams(data.data(), 113), CmdStatus::Refused);
  LegacyDataRecord r;
  r.length = LegacyDataRecord::kMaxData + 1;
  EXPECT_FALSE(f.hcmd().SendDataRecord(r));
  EXPECT_FALSE(f.hcmd().QueryNode(2, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(f.port().Writes().empty());

  // The largest packet goes out whole.
  f.port().Script({Reply::Status(0xC0)});
  EXPECT_TRUE(f.hcmd().SendDataPacket(1, 2, 3, 0, 0, HCmd::kMaxDataPacket, data.data()));
  ASSERT_EQ(f.port().Writes().size(), 1u);
  // Six bytes of framing, then the packet's own eight-byte header (two single bytes and three
  // words), then the data.
  EXPECT_EQ(f.port().Writes()[0].size(), 6u + 8u + HCmd::kMaxDataPacket);
}

// The legacy data packet's answer carries 0x20, the byte of the reset
// response. Arriving when nothing waits for it, it must not be taken as the
// modem resetting itself; a reset response (a reset's status) must be, even
// while a data packet's answer is owed.
struct ResetCount {
  // Atomic because the hook may run on another thread than the test that reads the count.
  std::atomic<int> calls{0};
  static void Hook(void* ctx, uint8_t, uint8_t kind) {
    // Indications of another kind are left out, so the count covers only resets the modem is taken
    // to have made by itself.
    if (kind == kResetKindReset) ++static_cast<ResetCount*>(ctx)->calls;
  }
};

// Sends a Ping and waits for its answer: every frame injected before has
// then been dispatched.
void Drain(WireFixture& f) {
  // The answer is scripted before the ping is written. A failed ASSERT leaves only this helper;
  // the calling test goes on to its own check.
  f.port().Script({Reply::Ok()});
  ASSERT_TRUE(f.hcmd().Ping());
}

// What decides is the status together with what is owed. 0xC0 is ignored while a packet's answer
// is outstanding but counts as a reset when none is; status 6 counts in either situation.
TEST(HCmdLegacyWrappers, LateDataPacketAnswerIsNotTakenAsModemReset) {
  struct Case {
    const char* name;
    uint8_t status;     // of the 0x20 frame that comes: 0xC0 a data packet's, 6 a reset's
    bool packetFirst;   // a data packet went unanswered just before
    bool restartAfter;  // the host restarted the modem after that
    int resets;         // reset indications expected
  } cases[] = {
      {"AfterUnansweredPacket", 0xC0, true, false, 0},
      {"WithoutPacket", 0xC0, false, false, 1},
      // Our own restart proves nothing: the modem may still send what it
      // had queued, the data packet's answer among it.
      {"AfterPacketAndOwnRestart", 0xC0, true, true, 0},
      {"ResetStatusAfterUnansweredPacket", 6, true, false, 1},
  };
  // A new fixture and counter for each case, so that an answer still owed in one cannot change how
  // the next one's frame is judged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireFixture f;
    ResetCount count;
    f.hcmd().SetResetIndicationHook(&count, &ResetCount::Hook);
    // The packet has to fail unanswered: that is what leaves its answer owed when the frame is
    // injected below.
    if (c.packetFirst) {
      f.port().Script({Reply::None()});
      const uint8_t d[1] = {1};
      EXPECT_FALSE(f.hcmd().SendDataPacket(1, 2, 3, 0, 0, 1, d));
    }
    // Restart takes this status 6 as its own reply and returns it, so it must not raise the count;
    // the case expects 0 in total.
    if (c.restartAfter) {
      f.port().Script({Reply::Status(6)});
      EXPECT_EQ(f.hcmd().Restart(), 6);
    }
    // No command is waiting when this frame arrives. The count may be read only after Drain, or an
    // expected 0 could pass before the frame was looked at.
    f.port().Inject(Frame(1, 0x20, {c.status}));
    Drain(f);
    EXPECT_EQ(count.calls.load(), c.resets);
  }
}

// Status 1 for a packet longer than 120 bytes announces a report that no
// frame carries: the packet fails after the report's wait, and closing the
// link ends that wait at once.
TEST(HCmdLegacyWrappers, LongPacketAnsweredWithStatusOneFailsAndItsWaitEndsWithTheLink) {
  // The port and the two variables are declared before `hcmd`, which holds pointers to them, so
  // they outlive it. `hcmd` is a unique_ptr so that the test can destroy it in the middle of a
  // call.
  ScriptedPort port;
  port.Script({Reply::Status(1)});
  uint32_t sendRxAck = 0;
  uint8_t chip = 0;
  auto hcmd = std::make_unique<HCmd>(&port, &sendRxAck, &chip);
  // 121 bytes is the shortest packet above the 120-byte limit, so status 1 leads to the wait for a
  // report.
  std::vector<uint8_t> data(121, 0x33);
  std::atomic<int> result{-1};
  std::thread sender([&] {
    result = hcmd->SendDataPacket(1, 2, 3, 0, 0, 121, data.data()) ? 1 : 0;
  });
  // The one request went out and its answer was taken: the wrapper now
  // waits for the report.
  while (port.Writes().empty() || hcmd->IsPending(0x20)) std::this_thread::yield();
  // Destroying comes before the join: the other way round, the join would sit through the whole
  // wait for the report and prove nothing about the link's end.
  hcmd.reset();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  // One write only: a packet answered with status 1 is not sent again, whereas one without any
  // answer is tried four times.
  EXPECT_EQ(port.Writes().size(), 1u);
}

}  // namespace
