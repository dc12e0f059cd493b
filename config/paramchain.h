// Parameter chains: the reads and writes of a configuration page as data.
//
// A page keeps an image of its parameters (ParamImage: items by table and
// index, and the 16 serial-number bytes). Its read chain is a list of ranges
// read in order into the image; its write chain a list of ranges written in
// order from it, then an optional commit. Each step runs only while all
// before it succeeded: a read succeeds when it returns exactly the items
// asked for (or, for ranges marked so, any item at all), a write when the
// modem accepts it.
//
// Main word table length N (table 6 words): found by ProbeMainLength. N
// starts at 104 and grows by 1 while a one-item read of index N + 1 returns
// one item, at most 188. The probe reads N + 1, not N: a modem whose last
// readable index is 150 gives N = 150. Ranges may end at N (Extent::ToMain).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

class HCmd;

namespace cfg {

struct ParamRange {
  enum class Extent : uint8_t { Fixed, ToMain };
  uint8_t table = 6;
  uint16_t index = 0;
  uint16_t count = 0;             // Fixed: items; ToMain: unused (N - index)
  Extent extent = Extent::Fixed;
  uint32_t timeoutMs = 7000;      // reads: per try
  uint8_t tries = 5;
  bool anyCount = false;          // reads: any non-zero count succeeds
  bool optional = false;          // reads: a failure does not end the chain
  const char* failureText = nullptr;  // status shown when this step fails
  uint32_t failurePauseMs = 0;        // pause after that text (writes)

  // Items of the range for a main table of `mainLength` words; 0: skipped.
  uint16_t Items(uint16_t mainLength) const;
};

inline ParamRange Range(uint8_t table, uint16_t index, uint16_t count) {
  ParamRange r;
  r.table = table;
  r.index = index;
  r.count = count;
  return r;
}
// The range from `index` to the end of the main word table.
inline ParamRange RangeToMain(uint16_t index) {
  ParamRange r = Range(6, index, 0);
  r.extent = ParamRange::Extent::ToMain;
  return r;
}

// What a read filled: a read first forgets every item its ranges name, then
// each item it returns is filled again. An item a read asked for and did not
// get stays unfilled: the page shows it empty (never 0, never an earlier read's
// value) and no write sends it. Items no read names (written only, or typed)
// are filled once set. Get gives 0 for an unfilled item.
class ParamImage {
 public:
  uint32_t Get(uint8_t table, uint16_t index) const;
  // Sets the item and counts it filled.
  void Set(uint8_t table, uint16_t index, uint32_t value);
  // False for an item the last read asked for and did not get.
  bool Filled(uint8_t table, uint16_t index) const;
  // The 16 serial-number bytes, byte 0 first (zeros while unfilled).
  const std::array<uint8_t, 16>& Serial() const { return serial_; }
  // The serial bytes came whole from the modem (or were typed).
  bool SerialFilled() const { return serial_filled_; }
  void SetSerial(const std::array<uint8_t, 16>& bytes) {
    serial_ = bytes;
    serial_filled_ = true;
  }
  // A read of `ranges` for a main table of `mainLength` words starts: their
  // items (and the serial bytes) go and count unfilled until read. Words of
  // a range to the end of the main table at or beyond `mainLength` go too
  // and stay unfilled: the modem has no such word (or a probe cut short by a
  // lost port took it for absent), so nothing shows a value for it, and no
  // write sends it.
  void Forget(const std::vector<ParamRange>& ranges, uint16_t mainLength);
  // Every item the ranges write (for a main table of mainLength words) is
  // filled: a write from this image sends nothing it never held.
  bool Holds(const std::vector<ParamRange>& ranges) const;
  uint16_t mainLength = 0;  // N, 0 until probed

 private:
  std::array<uint8_t, 16> serial_{};
  std::map<uint32_t, uint32_t> items_;  // key: table << 16 | index
  std::set<uint32_t> unfilled_;         // asked for by the last read, not returned
  bool serial_filled_ = true;
};

// What a chain tells its page while it runs, and how it waits.
struct ChainHooks {
  std::function<void(const std::string& status)> status;
  std::function<void(uint32_t ms)> pause;
  std::stop_token stop;
};

uint16_t ProbeMainLength(HCmd& link, uint32_t timeoutMs = 7000, uint8_t tries = 5);

// Reads the ranges into `image`: their items are forgotten first, and what
// a failing step did not return stays unfilled (ParamImage::Filled).
bool ReadRanges(HCmd& link, const std::vector<ParamRange>& ranges, ParamImage& image,
                const ChainHooks& hooks);
bool WriteRanges(HCmd& link, const std::vector<ParamRange>& ranges, const ParamImage& image,
                 const ChainHooks& hooks);

// The commit that ends a page's send: 250 ms, "Saving to NVM", the commit
// (and, once it succeeded, `then`), 1500 ms, "NOT Reseting", 250 ms. False
// when the modem refused one. `accepted` (may be null) counts the commits
// the modem accepted.
bool CommitWithPauses(HCmd& link, uint8_t selector, const ChainHooks& hooks,
                      std::optional<uint8_t> then = std::nullopt, std::size_t* accepted = nullptr);

// The 20 PHY bytes of words 7..16: byte 2i is the high and byte 2i + 1 the
// low half of word 7 + i.
std::array<uint8_t, 20> SplitPhyBytes(const ParamImage& image);
void JoinPhyBytes(const std::array<uint8_t, 20>& bytes, ParamImage& image);

}  // namespace cfg
