// The reception engine on the real serial code: the simulated modem sends
// its indications over a pseudo-terminal, the host reads them through
// jcomport_c's reader thread into the command layer and the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "link/hcmd.h"
#include "link/irec.h"
#include "record_collector.h"
#include "sim/sim_rx.h"
#include "support/sim_link.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::Generation;
using sim::SimRxPacket;

// The modem on a pseudo-terminal, the command layer on the serial port, the engine.
struct PtyRig {
  explicit PtyRig(Generation g = Generation::Kavel)
      : generation(static_cast<uint8_t>(g)), link(sim::SimOptions{.generation = g}, 921600) {
    if (!link.Ok()) return;
    hcmd = std::make_unique<HCmd>(&link.port(), &sendAck, &generation);
    irec = std::make_unique<IRec>(hcmd.get(), &trailer, &generation);
    irec->SetDataLogHook(&records, &RecordCollector::Take);
  }
  // The order matters. The emitter stops first, so nothing new is sent; the command layer goes
  // next, because its threads call into the engine; the engine goes last.
  ~PtyRig() {
    emitter.Stop();
    hcmd.reset();
    irec.reset();
  }
  // Encodes for the generation the modem has at this moment, since the layout of an indication
  // depends on it.
  void Send(const SimRxPacket& p) {
    const Generation g = link.modem().WithState([](sim::SimState& s) { return s.generation; });
    link.modem().SendFrame(hostframe::kClassIndication, 3, 8, sim::EncodeRxIndication(p, g));
  }

  // The command layer and the engine hold the addresses of these fields. They are declared before
  // hcmd and irec, so they exist earlier and last longer.
  uint32_t sendAck = 0;
  uint32_t trailer = 0;
  uint8_t generation;
  SimLink link;
  sim::SimRxEmitter emitter{link.modem()};
  RecordCollector records;
  std::unique_ptr<HCmd> hcmd;
  std::unique_ptr<IRec> irec;
};

TEST(IRecPty, EveryLayoutOfEveryGenerationArrivesWhole) {
  const struct {
    const char* name;
    uint8_t service;
    bool serialAddressed;
  } layouts[] = {{"interNet", 16, false}, {"serialAddressed", 10, true}, {"plain", 8, false}};
  for (Generation g : {Generation::Kavel, Generation::Mirot, Generation::Novar}) {
    PtyRig rig(g);
    ASSERT_TRUE(rig.link.Ok()) << rig.link.Error();
    std::size_t received = 0;
    for (const auto& c : layouts) {
      for (bool extra : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "generation " << int(g) << " " << c.name << (extra ? " extra" : ""));
        // Each combination sends one packet with 300 bytes, enough for the i * 13 pattern to wrap
        // past 255.
        SimRxPacket p;
        p.service = c.service;
        p.serialAddressed = c.serialAddressed;
        p.serial[0] = 0x5A;
        p.netId = 0x0201;
        p.originator = 0x0403;
        p.port = 2;
        p.extra = extra;
        p.toneMap = 0x0FF0;
        p.payload.assign(300, 0);
        for (std::size_t i = 0; i < p.payload.size(); ++i)
          p.payload[i] = static_cast<uint8_t>(i * 13);
        rig.Send(p);
        ASSERT_TRUE(rig.records.WaitFor(++received));
        const RxPacketRecord r = rig.records.At(received - 1);
        const bool inter = c.service == 16;
        // The inter-net layout carries no node ids, so they read as 0xFFFF and the origin serial
        // takes their place. The serial-addressed layout keeps the network id but has 0 as the
        // originator.
        EXPECT_EQ(r.netId, inter ? 0xFFFF : 0x0201);
        EXPECT_EQ(r.originator, inter ? 0xFFFF : c.serialAddressed ? 0 : 0x0403);
        EXPECT_EQ(r.serialPresent, inter || c.serialAddressed ? 1 : 0);
        EXPECT_EQ(r.originSerial[0], inter || c.serialAddressed ? 0x5A : 0);
        EXPECT_EQ(r.port, 2);
        // Without the extra bytes the tone map comes from the first two payload bytes, low byte
        // first: 0 and 13 give 0x0D00. Novar indications carry the extra bytes even when `extra`
        // is false.
        EXPECT_EQ(r.toneMap, extra || g == Generation::Novar ? 0x0FF0u : 0x0D00u);
        ASSERT_EQ(r.payloadSize, p.payload.size());
        EXPECT_EQ(Bytes(r.payload, r.payload + r.payloadSize), p.payload);
      }
    }
  }
}

TEST(IRecPty, BurstOf401LeavesTheNewest400NewestFirst) {
  PtyRig rig;
  ASSERT_TRUE(rig.link.Ok()) << rig.link.Error();
  rig.irec->SetPacketCounterDigits(2);
  ASSERT_TRUE(rig.emitter.Start(
      [](uint32_t i) {
        SimRxPacket p;
        // Numbers start at 1, so each packet number equals the serial number the engine gives it.
        // The walk below uses this to detect a lost or swapped packet.
        p.payload = sim::MakePlTestData(i + 1, 2, 24, true, static_cast<uint16_t>(i));
        return p;
      },
      401, 0));
  ASSERT_TRUE(rig.emitter.WaitDone(10000));
  // The emitter being done means the packets were sent, not that they arrived. The ring is read
  // after the engine has handled all 401.
  ASSERT_TRUE(rig.records.WaitFor(401));
  ASSERT_EQ(rig.irec->BeginRead(0), 400u);
  for (uint32_t serial = 401; serial >= 2; --serial) {
    const RxPacketRecord* r = rig.irec->NextRecord(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->serialNumber, serial);
    EXPECT_EQ(r->packetNumber, serial);
    EXPECT_EQ(r->plCheck, kPlOk);
  }
  EXPECT_EQ(rig.irec->NextRecord(0), nullptr);
  // The command layer had a free block for each indication, even with no pause between packets.
  EXPECT_EQ(rig.hcmd->GetCounters().outOfBlocks, 0u);
}

TEST(IRecPty, ShortIndicationIsDroppedAndTheNextOneArrives) {
  PtyRig rig;
  ASSERT_TRUE(rig.link.Ok()) << rig.link.Error();
  SimRxPacket p;
  p.payload = {0x42, 1, 2};
  Bytes cut = sim::EncodeRxIndication(p, Generation::Kavel);
  cut.resize(18);  // ends inside the node ids
  rig.link.modem().SendFrame(hostframe::kClassIndication, 3, 8, cut);
  rig.Send(p);
  // The good packet was sent second, so its arrival shows that the cut one has already been dealt
  // with.
  ASSERT_TRUE(rig.records.WaitFor(1));
  EXPECT_EQ(rig.hcmd->GetCounters().indicationsDropped, 1u);
  EXPECT_EQ(rig.records.Count(), 1u);
  EXPECT_EQ(rig.records.At(0).packetNumber, 42u);
  // The dropped indication did not use up a serial number.
  EXPECT_EQ(rig.records.At(0).serialNumber, 1u);
}

}  // namespace
