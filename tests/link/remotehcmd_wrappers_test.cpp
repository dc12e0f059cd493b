// RemoteHCmd's wrappers against the simulated remote nodes: the exact frame
// each one puts on the powerline and what it makes of the node's answer;
// the agent's parent requests; the transport settings of the data packets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "remotehcmd_fixture.h"

namespace {

using remote_test::Bytes;
using remote_test::CommandByte;

// Puts a space between bytes but none at either end; no bytes give an empty string. The four-byte
// buffer just holds a space, two digits and the closing null, so a longer format needs a larger
// buffer.
std::string Hex(const uint8_t* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", p[i]);
    s += b;
  }
  return s;
}
std::string Hex(const Bytes& v) { return Hex(v.data(), v.size()); }

// Gives calls up to 5 s for their answer and loads node 5's tables before a test body starts, so
// that reads have known results. The serial is stored in table 5 at offset 0xBAAB, which is also
// the offset the serial write puts on the wire as AB BA.
class RemoteWrappers : public remote_test::RemoteFixture {
 protected:
  RemoteWrappers() : RemoteFixture(5000) {
    network_->WithNode(5, [](sim::RemoteNodeState& s) {
      s.modem.tables.Set(6, 3, 0x1111);
      s.modem.tables.Set(6, 4, 0x2222);
      const Bytes serial = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
      s.modem.tables.Write(5, 0xBAAB, serial);
    });
  }
};

// One wrapper call and what must come of it. `call` folds the return value and the output
// arguments into one string, so that wrappers with different signatures can share one loop.
struct WireCase {
  const char* name;
  uint8_t start;
  uint8_t command;
  Bytes payload;  // as the node receives it
  std::function<std::string(RemoteHCmd&)> call;
  std::string expected;
};

// The cases run in order on one node, and what they write stays there. The GetParam cases must
// come before the SetParam ones: words 3 and 4 of table 6 first read 1111 2222, while the check
// after the loop expects the AAAA written in between.
TEST_F(RemoteWrappers, EachWrapperSendsItsFrameAndJudgesTheAnswer) {
  const uint8_t version[3] = {1, 2, 3};
  const uint16_t ids[2] = {10, 11};
  const Bytes chunk = {9, 9, 9};
  const WireCase cases[] = {
      {"GetParam words", 0xCA, CommandByte(2, 2), {6, 3, 0, 2, 0},
       [](RemoteHCmd& r) {
         // The request is the table, a 16-bit offset and a 16-bit count, low byte first: 6, then 3
         // 0, then 2 0. The return value counts words here.
         uint16_t v[2] = {};
         const auto n = r.GetParam(6, 3, v, 2, 5);
         char s[32];
         std::snprintf(s, sizeof s, "%u %04x %04x", n, v[0], v[1]);
         return std::string(s);
       },
       "2 1111 2222"},
      {"GetParam serial table: 16 raw bytes", 0xCA, CommandByte(2, 2), {5, 0, 0, 1, 0},
       [](RemoteHCmd& r) {
         // The count passed is 1, yet 16 bytes come back and the return value counts bytes, so the
         // buffer needs room for eight words.
         uint16_t v[8] = {};
         const auto n = r.GetParam(5, 0, v, 1, 5);
         return std::to_string(n) + " " + Hex(reinterpret_cast<uint8_t*>(v), 16);
       },
       "16 a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af"},
      {"SetParam words", 0xCA, CommandByte(2, 1), {6, 3, 0, 0xAA, 0xAA, 0xBB, 0xBB},
       [](RemoteHCmd& r) {
         // A write carries no count: the words follow the table and offset directly, each low byte
         // first.
         const uint16_t v[2] = {0xAAAA, 0xBBBB};
         return std::to_string(r.SetParam(6, 3, v, 2, 5, 5000));
       },
       "1"},
      {"SetParam serial table: 5, AB, BA and 16 bytes", 0xCA, CommandByte(2, 1),
       {5, 0xAB, 0xBA, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       [](RemoteHCmd& r) {
         // Copying bytes into the words fixes their order in memory, and the node must see 0 to 15
         // in that same order. The offset 0 passed below is not what goes out: the frame has AB BA
         // in its place.
         uint8_t bytes[16];
         for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
         uint16_t v[8];
         std::memcpy(v, bytes, 16);
         return std::to_string(r.SetParam(5, 0, v, 8, 5, 5000));
       },
       "1"},
      {"ParamsCommit", 0xCA, CommandByte(2, 3), {7},
       [](RemoteHCmd& r) { return std::to_string(r.ParamsCommit(7, 5, 5000)); }, "1"},
      {"GetVersions", 0xCA, CommandByte(2, 5), {},
       [](RemoteHCmd& r) {
         uint8_t a[3], b[3], c[3], d[3], pair[2], status = 0;
         const bool ok = r.GetVersions(5, a, b, c, d, pair, &status, nullptr);
         return std::to_string(ok) + " " + std::to_string(status) + " " + Hex(a, 3) + "/" +
                Hex(b, 3) + "/" + Hex(c, 3) + "/" + Hex(d, 3) + "/" + Hex(pair, 2);
       },
       "1 1 02 00 00/05 02 01/05 02 01/02 01 00/01 00"},
      {"ClearCounters", 0xCA, CommandByte(2, 13), {},
       [](RemoteHCmd& r) { return std::to_string(r.ClearCounters(5)); }, "1"},
      {"RdlErase", 0xCA, CommandByte(2, 4), {1, 1, 2, 3, 10, 0, 11, 0},
       [&](RemoteHCmd& r) { return std::to_string(r.RdlErase(5, version, 1, nullptr, 2, ids)); },
       "1"},
      {"RdlWriteChunk acknowledged", 0xCA, CommandByte(2, 6), {0x02, 0x01, 1, 4, 9, 9, 9},
       [&](RemoteHCmd& r) {
         // The wire order differs from the argument order: chunk number 0x0102 goes first as 02
         // 01, then the flag 1, then the 4, then the data. The data length 3 is not sent.
         return std::to_string(r.RdlWriteChunk(chunk.data(), 3, 0x0102, 5, 4, 1, nullptr));
       },
       "1"},
      {"RdlWriteChunk unacknowledged: sent, not awaited", 0xCA, CommandByte(2, 6),
       {0x02, 0x01, 0, 4, 9, 9, 9},
       [&](RemoteHCmd& r) {
         // With the flag at 0 the result is 0 although the frame goes out, so 0 does not mean here
         // that nothing was sent. No answer is awaited, so the loop below has to wait for the
         // frame itself.
         return std::to_string(r.RdlWriteChunk(chunk.data(), 3, 0x0102, 5, 4, 0, nullptr));
       },
       "0"},
      {"RdlReadChunkMap of 16", 0xCA, CommandByte(2, 7), {0x80, 0, 0, 1},
       [](RemoteHCmd& r) {
         // The last two numbers change places on the wire: 128 goes first as 80 00, then 256 as 00
         // 01.
         uint8_t map[16] = {};
         const bool ok = r.RdlReadChunkMap(map, 16, 5, 256, 128, nullptr);
         return std::to_string(ok) + " " + Hex(map, 2);
       },
       "1 ff ff"},
      {"RdlReadChunkMap of another length", 0xCA, CommandByte(2, 7), {0x80, 0, 0, 1},
       [](RemoteHCmd& r) {
         // The length asked for is not part of the request, so the frame equals that of the case
         // above and only the result differs.
         uint8_t map[16] = {};
         return std::to_string(r.RdlReadChunkMap(map, 8, 5, 256, 128, nullptr));
       },
       "0"},
      {"RdlFinalize: 9 bytes", 0xCA, CommandByte(2, 8), {1, 2, 3, 0x55, 0, 0, 0, 0, 0},
       [&](RemoteHCmd& r) { return std::to_string(r.RdlFinalize(5, version, 0x55, nullptr)); },
       "1"},
      {"RdlSwap", 0xCA, CommandByte(2, 9), {0xD0, 0x07, 0, 0},
       [](RemoteHCmd& r) { return std::to_string(r.RdlSwap(5, 2000, nullptr)); }, "1"},
      {"RdlCommand10: sent, false at once", 0xCA, CommandByte(2, 10), {},
       [](RemoteHCmd& r) { return std::to_string(r.RdlCommand10(5, nullptr)); }, "0"},
      {"StartCcp: 16 bytes", 0xCA, CommandByte(0, 16),
       {0x20, 9, 0, 0x0F, 4, 3, 2, 1, 0xF4, 1, 0, 0, 100, 0, 200, 0},
       [](RemoteHCmd& r) {
         // After 0x20 come 9 in two bytes, 0x0F in one, 0x01020304 and 500 in four each, and 100
         // and 200 in two each: 1+2+1+4+4+2+2 = 16. 500 is 0x1F4 and so travels as F4 01 00 00.
         return std::to_string(r.StartCcp(5, 9, 100, 200, 0x01020304, 0x0F, 500, nullptr));
       },
       "1"},
      {"CcpCommand21", 0xCA, CommandByte(0, 16), {0x21},
       [](RemoteHCmd& r) { return std::to_string(r.CcpCommand21(5, nullptr)); }, "1"},
      {"CcpCommand22", 0xCA, CommandByte(0, 16), {0x22},
       [](RemoteHCmd& r) { return std::to_string(r.CcpCommand22(5, nullptr)); }, "1"},
      {"GetCcpDb", 0xCA, CommandByte(0, 16), {0x23},
       [](RemoteHCmd& r) {
         // Two calls, so two requests reach the node; the loop compares the first one. The larger
         // buffer takes the 3 bytes and `n` reports their number, while the refused call must
         // leave `small` at zero.
         uint8_t head[2] = {}, db[8] = {};
         uint16_t n = 0;
         const bool ok = r.GetCcpDb(5, head, db, nullptr, &n);
         uint8_t small[2] = {};  // the node's 3 bytes do not fit: refused
         const bool tooLong = r.GetCcpDb(5, head, small, nullptr);
         return std::to_string(ok) + " " + Hex(head, 2) + " / " + Hex(db, 3) + " n=" +
                std::to_string(n) + " small=" + std::to_string(tooLong) + " " + Hex(small, 2);
       },
       "1 34 12 / 10 20 30 n=3 small=0 00 00"},
      {"GetCcpStatus", 0xCA, CommandByte(0, 16), {0x24},
       [](RemoteHCmd& r) {
         uint16_t sent = 0;
         uint8_t power = 0, rate = 0;
         const bool ok = r.GetCcpStatus(5, &sent, &power, &rate, nullptr);
         return std::to_string(ok) + " " + std::to_string(sent) + " " + std::to_string(power) +
                " " + std::to_string(rate);
       },
       "1 300 7 31"},
      {"RequestAgent4", 0xCB, CommandByte(0, 4), {},
       [](RemoteHCmd& r) {
         CmdResult reply;
         const bool ok = r.RequestAgent4(5, &reply, nullptr);
         return std::to_string(ok) + " " + std::to_string(reply.status);
       },
       "1 0"},
      {"Abort", 0xCB, CommandByte(0, 5), {},
       [](RemoteHCmd& r) { return std::to_string(r.Abort(5, nullptr)); }, "1"},
      {"EraseParent", 0xCB, CommandByte(0, 1), {0, 1, 2, 3, 3, 4, 10, 0, 11, 0},
       [&](RemoteHCmd& r) {
         CmdResult reply;
         return std::to_string(r.EraseParent(5, version, 0, 2, ids, 3, 4, &reply, nullptr));
       },
       "1"},
      {"UploadParent", 0xCB, CommandByte(0, 2), {0xE8, 3, 0, 0, 64, 0, 128, 0, 3, 4, 10, 0},
       [&](RemoteHCmd& r) {
         // `ids` holds two entries but the count is 1, so only 10 may appear in the frame. 1000 is
         // 0x3E8 and takes four bytes, 64 and 128 take two each.
         CmdResult reply;
         return std::to_string(r.UploadParent(5, 1000, 64, 128, 1, ids, 3, 4, &reply, nullptr));
       },
       "1"},
      {"SwapParent", 0xCB, CommandByte(0, 3), {0xD0, 7, 0, 0, 0, 3, 10, 0, 11, 0},
       [&](RemoteHCmd& r) {
         // The zero after the four bytes of 2000 matches none of the values passed; the 3 and the
         // ids follow it.
         CmdResult reply;
         return std::to_string(r.SwapParent(5, 2000, 2, ids, 3, &reply, nullptr));
       },
       "1"},
  };
  // Keeps the node from sending agent reports after the parent requests, so that these cases deal
  // with answers only.
  network_->WithNode(5, [](sim::RemoteNodeState& s) { s.sendReports = false; });
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The node's list keeps growing, so its size before the call is the index of the call's first
    // frame. Further frames from the same call come after that one and are not compared.
    const std::size_t before = network_->Received(5).size();
    EXPECT_EQ(c.call(*remote_), c.expected);
    ASSERT_TRUE(WaitReceived(5, before + 1));
    const auto got = network_->Received(5)[before];
    EXPECT_EQ(got.start, c.start);
    EXPECT_EQ(got.command, c.command);
    EXPECT_EQ(Hex(got.payload), Hex(c.payload));
  }
  uint16_t word = 0;
  EXPECT_EQ(remote_->GetParam(6, 3, &word, 1, 5), 1);
  EXPECT_EQ(word, 0xAAAA);  // the write above reached the node's table
}

// An empty request list shows that the stubs put nothing on the powerline, beyond returning 0.
TEST_F(RemoteWrappers, StubsReturnZero) {
  EXPECT_EQ(remote_->Stub(), 0);
  EXPECT_EQ(remote_->Stub2(), 0);
  EXPECT_TRUE(network_->DataRequests().empty());
}

// One parent request with two scripted answers: the first to the request itself, the second to the
// question about the agent's state that may follow it.
struct ParentCase {
  const char* name;
  uint8_t op;           // 1 erase, 2 upload, 3 swap
  uint8_t firstStatus;  // the first answer's status
  int state;            // the agent state's answer; -1: none comes
  bool expected;
  std::size_t frames;   // frames the node receives
  uint8_t lastStatus;   // status in the reply record afterwards
};

// Agent waits of 1 s: one case waits for an agent state that never comes.
class RemoteParents : public remote_test::RemoteFixture {
 protected:
  RemoteParents() : RemoteFixture(1000) {}
};

// A first status of 2 ends the erase as done, and 3 refuses it, both after one frame. Status 0 or
// 1 means accepted: a second frame asks for the agent's state, and the call succeeds only if that
// state equals the operation, such as 2 for an upload. That answer then replaces the first in the
// reply record, so a swap accepted with 1 ends with status 3.
TEST_F(RemoteParents, ParentRequestsAreJudgedByTheirFirstAnswerAndTheAgentState) {
  const ParentCase cases[] = {
      {"erase done at once", 1, 2, 0, true, 1, 2},
      {"erase accepted, agent erasing", 1, 1, 1, true, 2, 1},
      {"erase accepted, agent idle", 1, 0, 0, false, 2, 0},
      {"erase refused with status 3", 1, 3, 1, false, 1, 3},
      {"upload accepted, agent uploading", 2, 0, 2, true, 2, 2},
      {"upload accepted, agent erasing", 2, 1, 1, false, 2, 1},
      {"swap accepted, agent swapping", 3, 1, 3, true, 2, 3},
      {"swap accepted, agent silent: first answer kept", 3, 1, -1, false, 2, 1},
  };
  const uint8_t version[3] = {1, 2, 3};
  const uint16_t son = 20;
  // A running total, because the node's list is not cleared between cases.
  std::size_t received = 0;
  for (const ParentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is captured by value since the handler stays registered in the network after this
    // iteration. Setting it again for the same command gives the next case its own answers.
    network_->SetHandler(0xCB, CommandByte(0, c.op), [c](sim::RemoteCall&) {
      return sim::SimReply::Status(c.firstStatus);
    });
    network_->SetHandler(0xCB, CommandByte(0, 4), [c](sim::RemoteCall&) {
      return c.state < 0 ? sim::SimReply::Silent() : sim::SimReply::Status(static_cast<uint8_t>(c.state));
    });
    CmdResult reply;
    bool ok = false;
    switch (c.op) {
      case 1: ok = remote_->EraseParent(5, version, 0, 1, &son, 3, 3, &reply, nullptr); break;
      case 2: ok = remote_->UploadParent(5, 100, 64, 128, 1, &son, 3, 3, &reply, nullptr); break;
      default: ok = remote_->SwapParent(5, 100, 1, &son, 3, &reply, nullptr); break;
    }
    EXPECT_EQ(ok, c.expected);
    received += c.frames;
    // No waiting is needed: the call returns after its last answer or time-out, when its frames
    // have already reached the node.
    EXPECT_EQ(network_->Received(5).size(), received);
    EXPECT_EQ(reply.status, c.lastStatus);
  }
}

// The request's own success says nothing about the sons. Their results come later in a separate
// report, which carries the swap's command byte and one byte for each of the three sons.
TEST_F(RemoteWrappers, SonResultsOfAParentRequestArriveAsAnAgentReport) {
  const uint16_t sons[3] = {20, 21, 22};
  CmdResult reply;
  ASSERT_TRUE(remote_->SwapParent(5, 100, 3, sons, 2, &reply, nullptr));
  CmdResult report;
  ASSERT_TRUE(remote_->WaitIndication(&report, 5000));
  EXPECT_EQ(report.command, CommandByte(0, 3));
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(Hex(report.data, report.length), "01 01 01");
}

TEST_F(RemoteWrappers, TransportSettingsTravelInEveryDataPacket) {
  struct Case {
    const char* name;
    std::function<void(RemoteHCmd&)> set;
    uint8_t priority, hops, gain, encrypted;
  };
  // The defaults must come first: the setters change `remote_` itself, and the values stay for the
  // cases after it.
  const Case cases[] = {
      {"defaults", [](RemoteHCmd&) {}, 1, 7, 7, 0},
      {"peer to peer, encrypted",
       [](RemoteHCmd& r) {
         r.SetHops(1);
         r.SetGain(3);
         r.SetPriority(0);
         r.SetEncrypted(1);
       },
       0, 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(*remote_);
    ASSERT_TRUE(remote_->ClearCounters(5));
    const Bytes request = network_->DataRequests().back();
    // Stops the test before the indexing below, which reads up to byte 11.
    ASSERT_GT(request.size(), 11u);
    EXPECT_EQ(request[0] & 0x07, 1);        // to a node id
    EXPECT_EQ(request[1] & 0x03, c.priority);
    EXPECT_EQ(request[2], 1);               // service
    EXPECT_EQ(request[3], c.hops);
    EXPECT_EQ(request[4], c.gain);
    EXPECT_EQ(request[7] & 0x01, c.encrypted);
    EXPECT_EQ(request[8], 1);               // port
    EXPECT_EQ(request[9] | (request[10] << 8), 5);
    EXPECT_EQ(request[11], 0xCA);           // the host frame follows the node id
  }
}

}  // namespace
