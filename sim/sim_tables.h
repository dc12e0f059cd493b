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
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim {

enum class Generation : uint8_t { Kavel = 0, Mirot = 1, Novar = 2 };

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

  std::map<uint8_t, Table> tables_;
  std::vector<uint8_t> serial_;
  uint16_t table6_length_;
};

// The default parameter image the host writes to table 8 after a restart
// that reports missing parameters: 140 words for indexes 0..139.
extern const uint16_t kDefaultImage[140];

}  // namespace sim
