/*
 * Turns stored management frames into text and keeps the ring they are stored in. ZvlLogRing::Add
 * copies a frame into the next slot; DecodeZvlRecord picks a layout by the low five bits of byte 4
 * and fills up to four parameter texts; FormatZvlRecord lays the result out as lines. Decoding
 * reads through FrameView, whose text helpers check the frame's count first, while its raw byte
 * readers leave that check to the caller. The name tables are indexed by codes from the frame, so
 * the order of their entries carries meaning. Only the ring keeps state between calls.
 */
#include "netlayer/zvllog.h"

#include <algorithm>
#include <iterator>

#include "platform/strprintf.h"

namespace {

constexpr std::size_t kPayloadAt = 5;
constexpr std::size_t kUnknownPayloadShown = 80;  // bytes

// The frame as far as its count reaches: a field past it is absent.
class FrameView {
 public:
  // Keeps a reference, not a copy, so the record must outlive the view. DecodeZvlRecord builds the
  // view on its own argument and drops it on return.
  explicit FrameView(const ZvlLogRecord& r) : r_(r) {}
  // Tests the whole field, not just its first byte: with a count of 6, Has(5, 1) holds but Has(5,
  // 2) does not, so half an id is never shown.
  bool Has(std::size_t at, std::size_t size) const { return at + size <= r_.count; }
  // No bounds check here or in U16: call Has for the same bytes first, or the read can run past
  // the end of the vector.
  uint8_t U8(std::size_t at) const { return r_.frame[at]; }
  uint16_t U16(std::size_t at) const { return static_cast<uint16_t>(r_.frame[at] | (r_.frame[at + 1] << 8)); }
  std::size_t Count() const { return r_.count; }

  // "%u" of a u16 behind a prefix; empty when the field is absent.
  std::string Id(const char* prefix, std::size_t at) const {
    return Has(at, 2) ? prefix + StrPrintf("%u", U16(at)) : std::string();
  }
  // 16 serial bytes from `last` down to `last` - 15, "%02X" each.
  std::string Serial(const char* prefix, std::size_t last) const {
    // The serial is all or nothing. For last = 22 the bytes are 7..22, so a count of 23 is the
    // least that shows it. `last` must be at least 15, as the unsigned subtraction would wrap
    // below that.
    if (!Has(last - 15, 16)) return {};
    std::string text = prefix;
    for (std::size_t i = 0; i < 16; ++i) text += StrPrintf("%02X", U8(last - i));
    return text;
  }
  // "%02X " of the bytes from..count-1, at most `limit`.
  std::string Bytes(const char* prefix, std::size_t from, std::size_t limit, bool* cut = nullptr) const {
    std::string text = prefix;
    std::size_t shown = 0;
    // Stops at whichever comes first, the end of the frame or the limit. A `from` at or past the
    // count gives the prefix alone.
    for (std::size_t at = from; at < r_.count && shown < limit; ++at, ++shown) text += StrPrintf("%02X ", U8(at));
    if (cut != nullptr) *cut = shown == limit;
    return text;
  }

 private:
  const ZvlLogRecord& r_;
};

// Indexed by the StationState values 0..6. Returns null from 7 up, so the caller must test the
// result before joining it to a string; it then prints the number instead.
const char* StateText(uint8_t state) {
  static const char* const kTexts[] = {"- BASE STATION",         "- HAS PARENT",
                                       "- NO PARENT",            "- CONNECTED TO NETWORK",
                                       "- SEEKING_NEW_NETWORK",  "- WAIT FOR ADMISSION RESPONSE",
                                       "- SENSING BEFORE JOIN"};
  return state < std::size(kTexts) ? kTexts[state] : nullptr;
}

// Covers codes 0..10 and gives a text for the others too, so unlike StateText the result is never
// null and can be joined directly. Both disconnect messages use it.
const char* ReasonText(uint8_t reason) {
  static const char* const kTexts[] = {"- PARENT_UNSTABLE", "- NACK_NVR",     "- DIST_INFINITY", "- INIT",
                                       "- START_TIMER",     "- NVR_REFUSED",  "- NVR_ENQ_EVT",   "- RESERVED 1",
                                       "- RESERVED 2",      "- PARENT LEFT",  "- BY REQUEST"};
  return reason < std::size(kTexts) ? kTexts[reason] : "- UNKNOWN";
}

// A switch rather than a table because the codes are sparse, in steps of 0x10. A value between
// them, or the unlisted 0x30, gets the default text.
const char* RefuseText(uint8_t reason) {
  switch (reason) {
    case 0x10: return "- Database is full";
    case kRefuseNotApproved: return "- Not approved by application";
    case 0x40: return "- SN not in range";
    case 0x50: return "- Double Address";
    case 0x60: return "- Address too Big";
    case 0x70: return "- Wrong Node Key";
    default: return "- Unknown reason";
  }
}

// The index is the error code, so entry 0 is an empty placeholder that keeps code 1 at index 1.
// Inserting or removing an entry in the middle would rename every code after it.
const char* const kErrorNames[] = {
    "",
    "ZVL_ERR_EVENT_HNDL_Q_HNDL_EVNT",  // 1
    "ZVL_ERR_EVENT_HNDL_NULL_TIMER_CB",  // 2
    "ZVL_ERR_EVENT_HNDL_NULL_PFN",  // 3
    "ZVL_ERR_EVENT_Q_INIT",  // 4
    "ZVL_ERR_EVENT_Q_Q_FULL",  // 5
    "ZVL_ERR_EVENT_Q_Q_EMPTY",  // 6
    "ZVL_ERR_EVENT_Q_MALLOC",  // 7
    "ZVL_ERR_ADD_SET_ADD",  // 8
    "ZVL_ERR_ADD_EEPROM_WRITE",  // 9
    "ZVL_ERR_CONFIG_MONITOR_PRINTF",  // 10
    "ZVL_ERR_CONFIG_MONITOR_MOD_INX",  // 11
    "ZVL_ERR_CONFIG_MONITOR_EEPROM_SAVE",  // 12
    "ZVL_ERR_CONFIG_MONITOR_EEPROM_LOAD",  // 13
    "ZVL_ERR_CONFIG_MONITOR_EXCEED_LIMIT",  // 14
    "ZVL_ERR_CONFIG_MONITOR_RX_GIVE_ZVL_DB",  // 15
    "ZVL_ERR_CONFIG_MONITOR_RX_SET_ZVL_DB_SZ",  // 16
    "ZVL_ERR_CONFIG_MONITOR_REG_TIMERS_INIT",  // 17
    "ZVL_ERR_EI_API_GET_PAR",  // 18
    "ZVL_ERR_EI_RX_CHECKSUM",  // 19
    "ZVL_ERR_EI_API_GET_PTR",  // 20
    "ZVL_ERR_RT_REG_FAILED",  // 21
    "ZVL_ERR_RT_REG_TIMER_START",  // 22
    "ZVL_ERR_RT_GET_ADDRESS",  // 23
    "ZVL_ERR_PKT_HANDLER_PKT_TX",  // 24
    "ZVL_ERR_PKT_HANDLER_FRAME_TYPE",  // 25
    "ZVL_ERR_PKT_HANDLER_PKT_PTR_GET",  // 26
    "ZVL_ERR_PKT_HANDLER_PKT_RELEASE",  // 27
    "ZVL_ERR_PKT_HANDLER_TX_ADD_NOT_RDY",  // 28
    "ZVL_ERR_PKT_HANDLER_DUPLICATE_PKT",  // 29
    "ZVL_ERR_PKT_HANDLER_WRONG_PROTOCOL_VER",  // 30
    "ZVL_ERR_PR_MNT_BS_SRC_RT_ADD",  // 31
    "ZVL_ERR_PR_MNT_BS_DONT_SEND_ADDRESS_RESP",  // 32
    "ZVL_ERR_PR_MNT_BS_NOT_ENOUGH_FREE_MEM",  // 33
    "ZVL_ERR_PR_MNT_BS_AGE_TIMER_START",  // 34
    "ZVL_ERR_PR_MNT_BS_SR_DB_SAVE_TIMER_START",  // 35
    "ZVL_ERR_PR_MNT_BS_INVALID_ADMISSION_MODE",  // 36
    "ZVL_ERR_PR_MNT_BS_ERR_SEND_NODE_ADMISSION_RESP",  // 37
    "ZVL_ERR_PR_MNT_BS_ERR_DOUBLE_ADDRESS_IN_NETWORK",  // 38
    "ZVL_ERR_PR_MNT_BS_EEPROM_LOAD",  // 39
    "ZVL_ERR_PR_MNT_BS_EEPROM_WRITE",  // 40
    "ZVL_ERR_PR_MNT_BS_DB_MAX_DB_SZ",  // 41
    "ZVL_ERR_PR_MNT_CLD_PARENT_EXISTS_PKT_VALS",  // 42
    "ZVL_ERR_PR_MNT_CLD_UNEXPECTED_PARENT_ADDRESS",  // 43
    "ZVL_ERR_PR_MNT_CLD_UNKNOWN_STATE",  // 44
    "ZVL_ERR_PR_MNT_CLD_UNKNOWN_EVENT",  // 45
    "ZVL_ERR_PR_MNT_CLD_EVENT_NOT_IN_TIME",  // 46
    "ZVL_ERR_PR_MNT_CLD_GET_API_PAR",  // 47
    "ZVL_ERR_PR_MNT_CLD_INVALID_PARENT_ADDR_CONFIG",  // 48
    "ZVL_ERR_PR_MNT_PR_ZERO_TIMER_START_VALUE",  // 49
    "ZVL_ERR_PR_MNT_PR_NULL_PTR_ON_FIND_PARENT_RESP",  // 50
    "ZVL_ERR_PR_MNT_PR_NO_FREE_TIMERS_FOR_RESP",  // 51
    "ZVL_ERR_PR_MNT_PR_FAILED_TO_RELEASE_TIMER",  // 52
    "NLZVL_ERR_EXT_CONFIG_MONITOR_NNT_FULL",  // 53
    "NLZVL_ERR_EXT_CONFIG_MONITOR_BAN_LIST_FULL",  // 54
    "NLZVL_ERR_EXT_RESERVED",  // 55
    "ZVL_ERR_STATE_MACHINE_UNKNOWN_STATE",  // 56
    "ZVL_ERR_STATE_MACHINE_UNKNOWN_EVENT",  // 57
    "ZVL_ERR_STATE_MACHINE_EVENT_NOT_IN_TIME",  // 58
    "ZVL_ADMISSION_CLD_ERR_DBL_INIT",  // 59
    "ZVL_ADMISSION_CLD_ERR_EVENT_WHILE_NOT_INIT",  // 60
    "ZVL_ADMISSION_CLD_ERR_NO_TIMER",  // 61
    "ZVL_ADMISSION_CLD_ERR_UNKNOWN_EVENT",  // 62
    "ZVL_ADMISSION_CLD_ERR_UNKNOWN_STATE",  // 63
    "ZVL_FAST_JOIN_RESPONSE_ERR_UNKNOWN_STATE",  // 64
    "ZVL_FAST_JOIN_RESPONSE_ERR_UNKNOWN_EVENT",  // 65
    "ZVL_FAST_JOIN_RESPONSE_ERR_DBL_INIT",  // 66
    "ZVL_FAST_JOIN_RESPONSE_ERR_EVENT_WHILE_NOT_INIT",  // 67
    "ZVL_MNG_SENSING_JOIN_ERR_NO_TIMER",  // 68
    "ZVL_MNG_SENSING_JOIN_ERR_WHILE_NOT_INIT",  // 69
    "ZVL_MNG_SENSING_JOIN_ERR_DBL_INIT",  // 70
    "ZVL_MNG_SENSING_JOIN_ERR_EVENT_NOT_IN_TIME",  // 71
    "ZVL_MNG_SENSING_JOIN_ERR_UNKNOWN_EVENT",  // 72
    "ZVL_MNG_SENSING_JOIN_ERR_UNKNOWN_STATE",  // 73
    "ZVL_NET_IMPROVE_CLD_ERR_NO_TIMER",  // 74
    "ZVL_NET_IMPROVE_CLD_ERR_WHILE_NOT_INIT",  // 75
    "ZVL_NET_IMPROVE_CLD_ERR_EVENT_NOT_IN_TIME",  // 76
    "ZVL_NET_IMPROVE_CLD_ERR_UNKNOWN_EVENT",  // 77
    "ZVL_NET_IMPROVE_CLD_ERR_UNKNOWN_STATE",  // 78
};
// Pins the table to codes 0..78, so an entry lost or added by mistake stops the build. It can't
// notice two entries that were swapped.
static_assert(std::size(kErrorNames) == 79);

// Fills the record for both echo directions, which share one layout: source id at 5, destination
// id at 7, a modulation or quality byte at 9, and the echoed content from 10 on. The direction
// changes the subtype and the reading of byte 9.
void DecodeEcho(const FrameView& f, bool rx, ZvlDecoded& d) {
  d.subtype = rx ? "Rx Echo" : "Tx Echo";
  d.params[0] = f.Id("Source ID: ", 5);
  if (!d.params[0].empty() && f.Has(9, 1)) {
    const uint8_t code = f.U8(9);
    // The top bit says which meaning byte 9 has. 0x84 has it set, and its low seven bits, 4, name
    // QPSK1. 0x14 has it clear and reads as "SQ:20", but only for a received echo; a sent one then
    // shows the source id alone.
    if ((code & 0x80) != 0) {
      d.params[0] = StrPrintf("%s - %s", d.params[0].c_str(), ZvlModulationName(code & 0x7F));
    } else if (rx) {
      d.params[0] = StrPrintf("%s - SQ:%u", d.params[0].c_str(), code);
    }
  }
  d.params[1] = f.Id("Dest ID: ", 7);
  d.params[2] = f.Has(10, 1) ? ZvlFrameTypeName(f.U8(10)) : "";
  // The dump begins with byte 10 again, so the byte that gave the type name in the third parameter
  // is also the first one listed. The limit is the full count, which is more than the bytes left
  // after 10, so nothing is held back.
  d.params[3] = f.Count() > 10 ? f.Bytes("PL: ", 10, f.Count()) : "";
}

// Serves both the base and the parent message, which differ only in their subtype text. Each field
// is checked on its own, so a short frame still shows those it holds.
void DecodeConnected(const FrameView& f, const char* name, ZvlDecoded& d) {
  d.subtype = name;
  d.params[0] = f.Id("Direct Parent ID: ", 5);
  d.params[1] = f.Id("Base ID: ", 7);
  d.params[2] = f.Has(9, 1) ? StrPrintf("Distance to Base: %u", f.U8(9)) : "";
}

}  // namespace

// Looks in the table for 0..31 first. Its null entries mark codes without a name (23 and 28..30);
// they fall through to the switch and come out as "Invalid", so the result is never null.
const char* ZvlModulationName(uint8_t code) {
  static const char* const kNames[] = {
      "QAM_1_32", "QAM_1_16", "QAM_2_32", "QAM_2_16", "QPSK1",    "QPSK2",       "QPSK3",    "BPSK3",
      "QPSK4",    "BPSK4_16", "QPSK5",    "BPSK4_8",  "BPSK5",    "QAM2_TD",     "QPSK1_TD", "QPSK2_TD",
      "QPSK3_TD", "BPSK3_TD", "QPSK4_TD", "BPSK4_16_TD", "QPSK5_TD", "BPSK4_8_TD", "BPSK5_TD", nullptr,
      "Short",    "SM",       "RM",       "ERM",      nullptr,    nullptr,       nullptr,    "Auto"};
  if (code < std::size(kNames) && kNames[code] != nullptr) return kNames[code];
  // Codes above the table with names of their own. They repeat ERM, RM and SM from 27, 26 and 25,
  // so a name can't be turned back into a single code.
  switch (code) {
    case 123: return "ERM";
    case 124: return "RM";
    case 126: return "SM";
    default: return "Invalid";
  }
}

const char* ZvlFrameTypeName(uint8_t code) {
  static const char* const kNames[] = {"",
                                       "ZV_NODE_VALIDATION_RESPONSE",
                                       "ZV_FIND_PARENT",
                                       "ZV_PARENT_EXISTS",
                                       "ZV_NODE_VALIDATION_REQUEST",
                                       "ZV_EI",
                                       "ZV_QUERY_NETWORK",
                                       "ZV_NETWORK_REPLY",
                                       "ZV_QUERY_ADDRESS_TO_PARENT",
                                       "ZV_QUERY_ADDRESS_TO_BASE",
                                       "ZV_ASSIGN_ADDRESS_TO_PARENT",
                                       "ZV_ASSIGN_ADDRESS_TO_CHILD",
                                       "ZVL_PKT_HANDLER_EXT_NETWORK_ANNOUNCE",
                                       "ZVL_PKT_HANDLER_EXT_NETWORK_ANNOUNCE_REQUEST",
                                       "ZVL_PKT_HANDLER_EXT_NETWORK_COLLISION",
                                       "ZV_INTERNET_FIND_PARENT",
                                       "ZV_INTERNET_PARENT_EXISTS",
                                       "ZV_LEAVE_NETWORK_INDICATION",
                                       "ZV_FIND_ALTERNATIVE_PARENT",
                                       "ZV_ALTERNATIVE_PARENT_EXISTS",
                                       "ZV_MAX_FRAME_TYPE"};
  // The upper three bits are dropped before the lookup, so 0x25 is read as 5 and gives ZV_EI.
  // After the mask 21..31 are still possible and lie past the table, hence the size test.
  code &= 0x1F;
  return code < std::size(kNames) ? kNames[code] : "";
}

const char* ZvlErrorName(uint8_t code) { return code < std::size(kErrorNames) ? kErrorNames[code] : ""; }

// Works on any count, down to an empty frame. Parameters that a message doesn't set, or whose
// bytes are absent, stay empty strings, so callers can use all four without a test.
ZvlDecoded DecodeZvlRecord(const ZvlLogRecord& record) {
  const FrameView f(record);
  const CalendarTime& t = record.time;
  ZvlDecoded d;
  // Milliseconds are cut to one digit, not rounded: 987 shows as .9. That keeps the digit within
  // 0..9.
  d.time = StrPrintf("%02u:%02u:%02u.%01u - %02u.%02u.%04u", t.hour, t.minute, t.second, t.milliseconds / 100u, t.day,
                     t.month, t.year);
  // A frame too short for its command byte counts as command 0, which has no case below and so
  // ends up as an unknown message with no payload bytes.
  const uint8_t command = f.Has(4, 1) ? f.U8(4) : 0;
  auto& p = d.params;
  // The type bits 7..5 are ignored here: 0x94 and 0x14 both select case 20. The default case
  // prints the unmasked byte, so the type bits can still be read there.
  switch (command & 31) {
    case 16:
      d.subtype = "Security Warning";
      p[0] = f.Id("Node ID: ", 5);
      // Two serials follow each other, the old one in bytes 7..22 and the new one in 23..38, with
      // the kind of warning at 39. All four parameters therefore need a count of 40.
      p[1] = f.Serial("Old SN: ", 22);
      p[2] = f.Serial("New SN:", 38);
      if (f.Has(39, 1)) {
        p[3] = f.U8(39) == 1 ? "New SN Over Node Id" : f.U8(39) == 2 ? "Node Reconnected" : "Unknwon Type";
      }
      break;
    case 17:
      d.subtype = "Connectivity Status";
      p[0] = f.Id("Node ID: ", 5);
      p[1] = f.Serial("SN: ", 22);
      if (f.Has(23, 1)) p[2] = f.U8(23) != 0 ? "Valid Connection" : "Invalid Connection";
      break;
    case 18:
      d.subtype = "NVR Received";
      p[0] = f.Id("Remote ID: ", 5);
      p[1] = f.Serial("SN: ", 22);
      break;
    case 19:
      d.subtype = "Node Left Network";
      p[0] = f.Id("Node ID: ", 5);
      // The reason byte lies behind the serial in the frame but is shown ahead of it. A count of
      // 23 gives the serial without a reason.
      if (f.Has(23, 1)) {
        switch (f.U8(23)) {
          case 1: p[1] = "Reason: Improved to other net"; break;
          case 2: p[1] = "Reason: No parent found"; break;
          case 3: p[1] = "Reason: Leave request"; break;
          default: p[1] = "Reason: Unknown"; break;
        }
      }
      p[2] = f.Serial("SN: ", 22);
      break;
    case 20:
      d.subtype = "Child State Changed";
      if (f.Has(5, 1)) {
        // Null means a state of 7 or above, which is printed as a number so that the value isn't
        // lost.
        const char* state = StateText(f.U8(5));
        p[0] = state != nullptr ? std::string("Current State: ") + state
                                : StrPrintf("%s UNKNOWN - %u", "Current State: ", f.U8(5));
      }
      break;
    case 21:
      DecodeEcho(f, true, d);
      break;
    case 22:
      DecodeEcho(f, false, d);
      break;
    case 23:
      d.subtype = "Error Frame";
      if (f.Has(5, 1)) {
        const uint8_t code = f.U8(5);
        // Known codes show name and number, such as "ZVL_ERR_EI_RX_CHECKSUM - 19"; from 79 up only
        // the number is shown, which also keeps the index inside the table.
        p[0] = code < std::size(kErrorNames) ? StrPrintf("%s - %u", kErrorNames[code], code) : StrPrintf("%u", code);
      }
      break;
    case 24:
      d.subtype = "Admission Request";
      if (f.Has(5, 16)) {
        p[0] = "Node CNC: ";
        // Runs from byte 20 down to 5, the same reversed order as Serial but with a blank after
        // each byte. The unsigned index stops at 4, well short of wrapping.
        for (std::size_t at = 20; at >= 5; --at) p[0] += StrPrintf("%02X ", f.U8(at));
      }
      break;
    case 25:
      d.subtype = "Address Assign Refuse";
      if (f.Has(6, 1)) p[0] = std::string("Refuse Reason: ") + RefuseText(f.U8(6));
      break;
    case 26:
      DecodeConnected(f, "Connected to Base", d);
      break;
    case 27:
      d.subtype = "Disconnected from BS";
      if (f.Has(5, 1)) p[0] = std::string("Disconnect Reason: ") + ReasonText(f.U8(5));
      break;
    case 28:
      DecodeConnected(f, "Connected to Parent", d);
      break;
    case 29:
      d.subtype = "Disconnected from Direct Parent";
      if (f.Has(5, 1)) {
        p[0] = std::string("Disconnect Reason: ") + ReasonText(f.U8(5));
        // The raw code goes beside its text, so values that share "- UNKNOWN" can still be told
        // apart.
        p[1] = StrPrintf("%u", f.U8(5));
      }
      break;
    case 30:
      d.subtype = "New Remote Station";
      p[0] = f.Id("Remote ID: ", 5);
      p[1] = f.Id("Remote's Parent ID: ", 7);
      break;
    case 31:
      d.subtype = "Network Address Assigned";
      p[0] = f.Id("Net ID: ", 5);
      break;
    default: {
      d.subtype = StrPrintf("Unknown Message (%02x)", command);
      bool cut = false;
      p[0] = f.Bytes("PL: ", kPayloadAt, kUnknownPayloadShown, &cut);
      if (cut) p[0] += " ...";
      break;
    }
  }
  return d;
}

// Writes all four parameter lines even when they are empty, so each record has the same shape, and
// closes it with a blank line. Number 0 means no packet line; others are padded to four digits, 7
// as 0007, and longer ones are not cut.
std::string FormatZvlRecord(const ZvlDecoded& d, uint32_t packetNumber) {
  std::string text;
  if (packetNumber > 0) text += StrPrintf("Packet No: %04u\r\n", packetNumber);
  text += "  Time: " + d.time + "\r\n";
  text += "  Subtype: " + d.subtype + "\r\n";
  text += "  Param.1: " + d.params[0] + "\r\n";
  text += "  Param.2: " + d.params[1] + "\r\n";
  text += "  Param.3: " + d.params[2] + "\r\n";
  text += "  Param.4: " + d.params[3] + "\r\n\r\n";
  return text;
}

// Overwrites the oldest record once the ring is full. The returned reference points into the ring,
// so its content lasts only until the same slot comes round again, 300 frames later.
const ZvlLogRecord& ZvlLogRing::Add(const uint8_t* frame, uint16_t count, uint16_t extra, const CalendarTime& time) {
  ZvlLogRecord& r = records_[write_];
  const std::size_t kept = std::min<std::size_t>(count, ZvlLogRecord::kMaxFrame);
  r.frame.assign(frame, frame + kept);
  // The count must follow the cut: the decoder trusts it as its bound, so a frame of 3000 bytes
  // has to be recorded as 2048, the size of the vector.
  r.count = static_cast<uint16_t>(kept);
  r.extra = extra;
  r.time = time;
  // Wraps to slot 0 after slot 299. From then on full_ stays set until Clear, since write_ alone
  // can't tell a full ring from an empty one: both have it at 0.
  if (++write_ == kSize) {
    write_ = 0;
    full_ = true;
  }
  return r;
}

// Resets only the position and the flag. The old records stay in memory but are no longer counted,
// and later frames overwrite them.
void ZvlLogRing::Clear() {
  write_ = 0;
  full_ = false;
}

const ZvlLogRecord& ZvlLogRing::NewestFirst(std::size_t i) const {
  // Steps back from the slot before write_. kSize is added first so that the sum doesn't go below
  // zero: with write_ = 2, i = 0 gives 301 % 300 = 1, and i = 2 gives 299, the last slot.
  return records_[(write_ + kSize - 1 - i) % kSize];
}
