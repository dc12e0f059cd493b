// The command wrappers against the simulated modem's own answers (no
// scripted replies): round trips through the modem's tables.
#include <atomic>

#include "link/hcmd_wrappers_sim_fixture.h"

namespace {

using namespace wrappers_test;

TEST(HCmdWrappersOnSimulatedModem, RoutingTablesKeepWhatWasWrittenUntilErased) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  HCmd& h = f.hcmd();

  ASSERT_EQ(h.WriteRouteEntry(4, 9), CmdStatus::Done);
  ASSERT_EQ(h.WriteRouteEntry(5, 9), CmdStatus::Done);  // same final node: replaced
  ASSERT_EQ(h.WriteSrcRouteEntry(7, 1), CmdStatus::Done);
  // Node 0 is refused as a destination, and the count below shows that the attempt added nothing.
  EXPECT_EQ(h.WriteRouteEntry(0, 9), CmdStatus::Refused);

  // Two writes were accepted but the count is 1, because the entry for node 5 took the place of
  // the one for node 4. The source route is not counted here either.
  uint16_t maxSize = 0, current = 0;
  ASSERT_EQ(h.QueryRoutingPair(0, &maxSize, &current), CmdStatus::Done);
  EXPECT_EQ(maxSize, 64);
  EXPECT_EQ(current, 1);

  uint16_t a = 0, b = 0;
  // 99 is a value the modem should not report, so the later 0 proves that the age was filled in.
  uint8_t age = 99;
  ASSERT_EQ(h.ReadRouteEntry(0, &a, &b), CmdStatus::Done);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 9);
  ASSERT_EQ(h.ReadSrcRouteEntry(0, &a, &b, &age), CmdStatus::Done);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(age, 0);
  // One entry is stored, so index 0 is the last valid one and index 1 is refused.
  EXPECT_EQ(h.ReadRouteEntry(1, &a, &b), CmdStatus::Refused);

  // An entry is removed by its final node, 9 here. Naming 8 matches nothing and must leave the
  // entry for the next call to remove.
  EXPECT_EQ(h.RemoveRouteEntry(0, 8), CmdStatus::Refused);
  EXPECT_EQ(h.RemoveRouteEntry(0, 9), CmdStatus::Done);
  EXPECT_EQ(h.SaveRoutes(1), CmdStatus::Done);
  EXPECT_EQ(h.EraseRoutes(1), CmdStatus::Done);
  ASSERT_EQ(h.QueryRoutingPair(1, &maxSize, &current), CmdStatus::Done);
  EXPECT_EQ(current, 0);
}

TEST(HCmdWrappersOnSimulatedModem, NodeTableFoundByIndexIdAndSerialThenDeleted) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  HCmd& h = f.hcmd();

  uint16_t id = 0, parent = 0;
  uint8_t serial[16] = {}, state = 0, extra = 0;
  // The first argument selects the search: 0 by index, 1 by id, 2 by serial. Indexes start at
  // zero, so index 2 finds node 3.
  ASSERT_TRUE(h.QueryNode(0, 2, &id, &parent, serial, &state, &extra));
  EXPECT_EQ(id, 3);
  EXPECT_EQ(parent, 2);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(extra, 0x53);

  // When searching by id, this variable is the input, so it must be set before the call.
  uint16_t byId = 2;
  // The first query left 0x53 here. Without the reset, the check below could not tell an old value
  // from a new one.
  extra = 0;
  ASSERT_TRUE(h.QueryNode(1, 0, &byId, &parent, serial, &state, &extra));
  EXPECT_EQ(parent, 1);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(extra, 0);  // only state 3 carries it

  uint16_t bySerial = 0;
  // The serial left by the query for node 2 is the search key now, so the order of these queries
  // matters. A null pointer is accepted for the last value.
  ASSERT_TRUE(h.QueryNode(2, 0, &bySerial, &parent, serial, &state, nullptr));
  EXPECT_EQ(bySerial, 2);

  EXPECT_TRUE(h.DeleteNodeInfo(2, 0, serial));
  EXPECT_FALSE(h.QueryNode(2, 0, &bySerial, &parent, serial, &state, nullptr));
  EXPECT_TRUE(h.DeleteNodeInfo(3, 0, nullptr));  // every entry
  EXPECT_FALSE(h.QueryNode(0, 0, &id, &parent, serial, &state, nullptr));
}

TEST(HCmdWrappersOnSimulatedModem, DownloadChunksShowInTheChunkMap) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  HCmd& h = f.hcmd();
  const uint8_t data[4] = {1, 2, 3, 4};
  // The last argument asks for an acknowledge, without which the call returns false even when the
  // chunk was sent.
  for (uint16_t chunk : {0, 2, 9}) EXPECT_TRUE(h.RdlWriteChunk(data, 4, chunk, 1, 1));
  uint8_t map[2] = {};
  ASSERT_TRUE(h.RdlReadChunk(map, 2, 16, 0));
  // Each chunk has one bit, lowest bit first: chunks 0 and 2 give 1 + 4 = 0x05, and chunk 9 is bit
  // 1 of the second byte, 0x02.
  EXPECT_EQ(map[0], 0x05);
  EXPECT_EQ(map[1], 0x02);
  EXPECT_FALSE(h.RdlReadChunk(map, 16, 16, 0));  // the map of 16 chunks is 2 bytes

  uint8_t status[8] = {};
  ASSERT_TRUE(h.RdlGetStatus(status));
  EXPECT_EQ(status[0], 0);  // idle
  EXPECT_EQ(status[1], 3);  // chunks received
}

TEST(HCmdWrappersOnSimulatedModem, KeyReachesTheModemByItsKeyType) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  uint8_t record[kKeyRecordSize];
  for (std::size_t i = 0; i < kKeyRecordSize; ++i) record[i] = static_cast<uint8_t>(0xA0 + i);
  for (uint8_t keyType : {0, 1}) {
    SCOPED_TRACE(keyType);
    // Clearing the log on each pass makes log[0] the request of this key type and not that of the
    // pass before.
    f.modem().ClearLog();
    EXPECT_TRUE(f.hcmd().SetEncryptionKey(record, keyType));
    const auto log = f.modem().Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].bytes[4], keyType == 0 ? 0x4E : 0x6C);
  }
}

TEST(HCmdWrappersOnSimulatedModem, SubBandDatabaseReadsWithinItsSize) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  HCmd& h = f.hcmd();
  uint8_t out[16] = {};
  EXPECT_TRUE(h.ClearSubBandDb());
  // 4080 + 16 = 4096 ends exactly at the database's last byte, which reads 0xFF after clearing.
  // Starting at 4090 would run to 4106, so that read must fail.
  ASSERT_TRUE(h.ReadSubBandDb(4080, 16, out));
  EXPECT_EQ(out[15], 0xFF);
  EXPECT_FALSE(h.ReadSubBandDb(4090, 16, out));
  uint32_t freeBytes = 0;
  ASSERT_TRUE(h.GetSubBandData(&freeBytes));
  EXPECT_EQ(freeBytes, 4096u);
}

TEST(HCmdWrappersOnSimulatedModem, CcpTestRunsUntilStopped) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  HCmd& h = f.hcmd();
  // 9 is neither the idle nor the running state, so the 0 below must have come from the modem.
  uint8_t state = 9;
  ASSERT_TRUE(h.GetSubBandStatus(&state));
  EXPECT_EQ(state, 0);
  ASSERT_TRUE(h.StartCcp(5, 10, 11, 0xF0, 0x70, 500));
  ASSERT_TRUE(h.GetSubBandStatus(&state));
  EXPECT_EQ(state, 1);
  uint16_t sent = 0;
  uint8_t power = 0, rate = 0;
  ASSERT_TRUE(h.GetCcpStatus(&sent, &power, &rate));
  // The count sent matches the 10 given to StartCcp, and the database head read below agrees with
  // it.
  EXPECT_EQ(sent, 10);
  uint16_t head = 0;
  uint8_t db[8] = {};
  ASSERT_TRUE(h.GetCcpDb(&head, db));
  EXPECT_EQ(head, 10);
  EXPECT_EQ(db[7], 0x37);
  ASSERT_TRUE(h.CcpCommand22());
  ASSERT_TRUE(h.GetSubBandStatus(&state));
  EXPECT_EQ(state, 0);

  // A database longer than the caller's buffer fails and overruns nothing.
  f.modem().SetHandler(hostframe::CommandByte(0, 16), [](sim::SimCall&) {
    std::vector<uint8_t> data(600, 0x5A);
    return sim::SimReply{true, 1, data};
  });
  std::array<uint8_t, 196> row{};
  // The earlier read left 10 here. After the reset, a 0 shows that the failed call wrote no head,
  // just as row[0] shows that it copied no data.
  head = 0;
  EXPECT_FALSE(h.GetCcpDb(&head, row));
  EXPECT_EQ(head, 0);
  EXPECT_EQ(row[0], 0);
}

TEST(HCmdWrappersOnSimulatedModem, DistributableParametersRoundTrip) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  HCmd& h = f.hcmd();
  // Two entries of three bytes each: the count passed below is in entries, not bytes.
  const uint8_t entries[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(h.SetDistParamsTable(2, entries));
  uint8_t count = 0, back[6] = {};
  ASSERT_TRUE(h.GetDistParamsTable(&count, back, 10));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Hex(back, 6), "01 02 03 04 05 06");
  EXPECT_FALSE(h.GetDistParamsTable(&count, back, 1));  // more than the caller holds
}

TEST(HCmdWrappersOnSimulatedModem, ClearRestoreFlagClearsTheStartFlag) {
  SimWireFixture f;
  ASSERT_TRUE(f.Ok()) << f.Error();
  // The start flags are set in the modem's state because Restart returns them. Clearing the
  // restore flag must take away only the 0x04 bit: 0x05 becomes 0x01.
  f.modem().WithState([](sim::SimState& s) { s.startFlags = 0x05; });
  EXPECT_TRUE(f.hcmd().ClearRestoreFlag());
  EXPECT_EQ(f.hcmd().Restart(), 0x01);
}

// Over the serial line as well: a data packet's answer that comes after
// the packet was given up is released, while the same frame without a
// packet before it is the modem resetting itself.
TEST(HCmdWrappersOnSimulatedModem, LateDataPacketAnswerIsNoResetOnTheSerialLine) {
  struct Resets {
    // The counter is atomic because the hook may run on a thread of the link while the test reads
    // it.
    std::atomic<int> calls{0};
    static void Hook(void* ctx, uint8_t, uint8_t) { ++static_cast<Resets*>(ctx)->calls; }
  };
  // The second pass is the control: the same frame must count as a reset when no packet came
  // before it. Each pass builds its own fixture, so no given-up packet carries over.
  for (bool packetFirst : {true, false}) {
    SCOPED_TRACE(packetFirst ? "after a packet" : "without a packet");
    SimWireFixture f;
    ASSERT_TRUE(f.Ok()) << f.Error();
    Resets resets;
    f.hcmd().SetResetIndicationHook(&resets, &Resets::Hook);
    sim::SimModem* modem = &f.modem();
    modem->SetHandler(0x20, [modem](sim::SimCall&) {
      const uint8_t ack[2] = {0xAA, 0x55};  // ends the wait: the packet is given up
      modem->SendRaw(ack);
      return sim::SimReply::Silent();
    });
    if (packetFirst) {
      const uint8_t d[3] = {1, 2, 3};
      EXPECT_FALSE(f.hcmd().SendDataPacket(1, 2, 3, 0, 0, 3, d));
    }
    const uint8_t late[1] = {0xC0};
    modem->SendFrame(1, 1, 0, late);
    EXPECT_TRUE(f.hcmd().Ping());  // answered after the late frame was dispatched
    EXPECT_EQ(resets.calls.load(), packetFirst ? 0 : 1);
  }
}

}  // namespace
