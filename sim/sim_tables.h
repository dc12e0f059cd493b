// The simulated modem's numbered parameter tables.
//
// Items on the wire (little-endian):
//   table 5         one item of 16 raw bytes (the serial number)
//   tables 13, 14   4-byte items (14: IEEE single floats as their bit pattern)
//   tables 12, 16   byte-indexed images: the index is a byte offset, items
//                   are 2-byte words at offset + 2 x i
//   other tables    2-byte words
// Tables 6, 8 and 9 hold words 0..length-1 and four flag words: index
// (w x 256) + b (w 1..4, b 0..15) addresses bit b of flag word w as one item
// of value 0 or 1. Table 8 holds factory-default values laid out like table
// 6, table 9 whether each default was set (word: 0xFF = not set; flag: 0 =
// not set); writing a table-8 item marks it set in table 9.
//
// One modem, one value: an item the host reaches at two addresses is stored
// once, and both addresses read and write it (kLinks in sim_tables.cpp):
//   table 2 word 81 network id    = table 6 word 24 "Network ID"
//   table 2 word 82 node id       = table 6 word 25 "Node ID"
//   table 2 word 84 repeats       = table 6 word 28 "Unack Repeats"
//   table 2 word 85 retries       = table 6 word 29 "Ack Retries"
//   table 17 item i               = table 6 word 140 + i  } where table 6 is
//   table 18 item i               = table 6 word 160 + i  } long enough
// (the host sends tables 17 and 18 as those table-6 words while its MultiPHY
// flag is 0). A Novar modem keeps its band twice, in table 6 word 95 (the
// band command's code) and in the low byte of table 13 index 20 (1: the CA
// band, CENELEC, band word 2); a write of either sets the other at once.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim {

enum class Generation : uint8_t { Kavel = 0, Mirot = 1, Novar = 2 };

// Operation band (table 6 word 95): 0 FCC, 0x80 or 1 ARIB, 2 CENELEC A,
// 3 CENELEC B / CA2, 4 CA3, 5 CA4; kBandWordUnset means no band. Novar also
// keeps its band in table 13: index 20 (low byte 1: the CA band with the
// reduced tone set, else FCC) and index 25 (region or rate class).
inline constexpr uint16_t kBandWord = 95;  // table 6
inline constexpr uint16_t kBandWordUnset = 0xFFFF;
inline constexpr uint16_t kNovarBandIndex = 20;    // table 13
inline constexpr uint16_t kNovarRegionIndex = 25;  // table 13
// The tone map the modem reports for its band (table 13), which the packets
// it receives carry.
inline constexpr uint16_t kToneMapIndex = 29;

// True for a band word the modem can run on.
bool IsValidBandWord(uint16_t word);

// Words the network layer runs with, taken from the configuration when the
// modem starts (ParamTables::Start): a write of the configuration shows in
// them after the next reset or restart.
//   table 3 word 8   the management interface: 1 while flag 512 "NL Manager
//                    Enabled" is set, else 0
//   table 4 word 47  the serial-number length: the low byte of table 6 word
//                    58 "# of S/N Bytes"
inline constexpr uint8_t kNetLayerEnableTable = 3;
inline constexpr uint16_t kNetLayerEnableIndex = 8;
inline constexpr uint16_t kNetLayerManagerFlag = 512;  // table 6
inline constexpr uint8_t kNetLayerSizesTable = 4;
inline constexpr uint16_t kSerialLengthIndex = 47;
inline constexpr uint16_t kSerialBytesWord = 58;       // table 6

// The node settings in table 2 (each stored as its table-6 word, see above).
inline constexpr uint8_t kAddressTable = 2;
inline constexpr uint16_t kNetIdIndex = 81;
inline constexpr uint16_t kNodeIdIndex = 82;
inline constexpr uint16_t kRepeatsIndex = 84;
inline constexpr uint16_t kRetriesIndex = 85;

class ParamTables {
 public:
  static constexpr uint16_t kMainTableMax = 188;     // words of tables 6, 8 and 9
  static constexpr std::size_t kSerialSize = 16;     // bytes of table 5
  static constexpr uint16_t kWriteGuard = 0xBAAB;    // index field of table-5 writes (AB BA)
  static constexpr uint16_t kImageBytes = 4096;      // tables 12 and 16

  // table6Length: words of table 6 (104..188); 0 takes the generation's
  // default (Kavel 126, Mirot 188, Novar 140).
  ParamTables(Generation generation, uint16_t table6Length);

  static uint16_t DefaultTable6Length(Generation generation);
  // Bytes per item on the wire: 16, 4 or 2.
  static uint8_t ItemWidth(uint8_t table);

  // Appends `count` items from (table, index) in wire form; items past the
  // end of the table are left out. False (nothing appended) when the table
  // or the first item does not exist or count is 0. Table 5 always gives its
  // 16 bytes.
  bool Read(uint8_t table, uint16_t index, uint16_t count, std::vector<uint8_t>& out) const;
  // Writes wire-form values from (table, index). All or nothing: false when
  // a value is cut short or an item does not exist.
  bool Write(uint8_t table, uint16_t index, std::span<const uint8_t> values);

  // One item as a number (table 5: not available, 0); 0 when missing.
  uint32_t Get(uint8_t table, uint16_t index) const;
  bool Set(uint8_t table, uint16_t index, uint32_t value);
  std::vector<uint8_t> Serial() const { return serial_; }
  uint16_t Table6Length() const { return table6_length_; }
  // Copies the factory defaults (table 8) over table 6.
  void LoadFactoryDefaults();
  // The modem starts (also at construction): the words the network layer
  // runs with follow its configuration (above).
  void Start();

 private:
  struct Table {
    std::vector<uint32_t> items;      // words or 32-bit items
    uint16_t flags[5] = {};           // flag words 1..4 (tables 6, 8, 9)
    bool hasFlags = false;
    bool byteIndexed = false;         // tables 12 and 16
    std::vector<uint8_t> image;       // byte-indexed tables
  };
  // Item (table, index): points at its storage and tells whether it is a
  // flag bit; null when it does not exist.
  bool GetItem(uint8_t table, uint16_t index, uint32_t& value) const;
  bool SetItem(uint8_t table, uint16_t index, uint32_t value);
  bool Exists(uint8_t table, uint16_t index) const;
  // Where item (table, index) is stored: its own address, or the one it is
  // linked to (see above).
  void Resolve(uint8_t& table, uint16_t& index) const;
  // After a write of the resolved item (table, index): the Novar band's
  // other place follows it.
  void KeepBandInStep(uint8_t table, uint16_t index);

  Generation generation_;
  std::map<uint8_t, Table> tables_;
  std::vector<uint8_t> serial_;
  uint16_t table6_length_;
};

// The default parameter image the host writes to table 8 after a restart
// that reports missing parameters: 140 words for indexes 0..139.
extern const uint16_t kDefaultImage[140];

}  // namespace sim
