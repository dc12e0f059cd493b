/*
 * Moves modem parameters between the link and a ParamImage. The main table's length has to be in
 * the image first, because ReadRanges, WriteRanges and Holds size their ranges to the end of that
 * table by it. ReadRanges forgets the ranges and fills in what comes back. WriteRanges sends from
 * the image without asking Filled, so Holds has to be checked before it. CommitWithPauses comes
 * after the writes.
 */
#include "config/paramchain.h"

#include <algorithm>

#include "config/catalogue.h"
#include "link/hcmd.h"

namespace cfg {

namespace {

constexpr uint32_t kBeforeCommitMs = 250;
constexpr uint32_t kAfterCommitMs = 1500;
constexpr uint32_t kAfterNotResetingMs = 250;

void Say(const ChainHooks& hooks, const char* text) {
  if (hooks.status) hooks.status(text);
}
void Wait(const ChainHooks& hooks, uint32_t ms) {
  if (hooks.pause && ms > 0) hooks.pause(ms);
}

}  // namespace

uint32_t ParamImage::Get(uint8_t table, uint16_t index) const {
  const auto it = items_.find(uint32_t{table} << 16 | index);
  return it == items_.end() ? 0 : it->second;
}

void ParamImage::Set(uint8_t table, uint16_t index, uint32_t value) {
  const uint32_t key = uint32_t{table} << 16 | index;
  // Tables of narrower items keep the low 16 bits: 0x12345 is stored as 0x2345.
  items_[key] = ItemWidth(table) == 4 ? value : (value & 0xFFFF);
  unfilled_.erase(key);
}

// Only Forget makes an item unfilled, so one that no read has named counts as filled although Get
// gives 0 for it.
bool ParamImage::Filled(uint8_t table, uint16_t index) const {
  return !unfilled_.contains(uint32_t{table} << 16 | index);
}

void ParamImage::Forget(const std::vector<ParamRange>& ranges, uint16_t length) {
  for (const ParamRange& r : ranges) {
    if (r.table == kTableSerial) {
      serial_ = {};
      serial_filled_ = false;
      continue;
    }
    const uint32_t read = uint32_t{r.index} + r.Items(length);
    // With index 104 and length 150, read is 104 + 46 = 150, and the words 150 to 187 are
    // forgotten too, so a value from an earlier, longer probe cannot stay behind.
    const uint32_t end = r.extent == ParamRange::Extent::ToMain ? std::max<uint32_t>(read, kMainWordsMax) : read;
    // i is 32 bits wide so that the loop can pass 0xFFFF and end instead of wrapping to 0.
    for (uint32_t i = r.index; i < end && i <= 0xFFFF; ++i) {
      const uint32_t key = uint32_t{r.table} << 16 | i;
      items_.erase(key);
      unfilled_.insert(key);
    }
  }
}

bool ParamImage::Holds(const std::vector<ParamRange>& ranges) const {
  for (const ParamRange& r : ranges) {
    if (r.table == kTableSerial) {
      if (!serial_filled_) return false;
      continue;
    }
    const uint16_t items = r.Items(mainLength);
    for (uint32_t i = r.index; i < uint32_t{r.index} + items; ++i) {
      if (!Filled(r.table, static_cast<uint16_t>(i))) return false;
    }
  }
  return true;
}

uint16_t ParamRange::Items(uint16_t mainLength) const {
  if (extent == Extent::Fixed) return count;
  // Length 150 and index 104 give 46 items; an index at or past the length gives 0 rather than a
  // wrapped difference.
  return mainLength > index ? static_cast<uint16_t>(mainLength - index) : 0;
}

uint16_t ProbeMainLength(HCmd& link, uint32_t timeoutMs, uint8_t tries) {
  uint16_t n = kMainFirstBlock;
  while (n < kMainWordsMax) {
    uint16_t item = 0;
    if (link.GetParam(kTableMain, static_cast<uint16_t>(n + 1), &item, 1, timeoutMs, 0, tries) != 1) {
      break;
    }
    ++n;
  }
  return n;
}

bool ReadRanges(HCmd& link, const std::vector<ParamRange>& ranges, ParamImage& image,
                const ChainHooks& hooks) {
  // Everything is forgotten before the first request, so that after a failure the later ranges
  // count as unfilled too and keep no earlier values.
  image.Forget(ranges, image.mainLength);
  for (const ParamRange& r : ranges) {
    if (hooks.stop.stop_requested()) return false;
    const uint16_t items = r.Items(image.mainLength);
    if (items == 0) continue;
    if (r.table == kTableSerial) {
      std::array<uint8_t, kSerialBytes> bytes{};
      const int16_t got = link.GetParam(r.table, r.index, bytes.data(), items, r.timeoutMs, 0, r.tries);
      if (got == static_cast<int16_t>(kSerialBytes)) image.SetSerial(bytes);
      if (got != static_cast<int16_t>(kSerialBytes)) {
        if (r.failureText != nullptr) Say(hooks, r.failureText);
        return false;
      }
      continue;
    }
    std::vector<uint32_t> values(items, 0);
    std::vector<uint16_t> words(items, 0);
    const bool wide = ItemWidth(r.table) == 4;
    void* buffer = wide ? static_cast<void*>(values.data()) : static_cast<void*>(words.data());
    const int16_t got = link.GetParam(r.table, r.index, buffer, items, r.timeoutMs, 0, r.tries);
    // A short answer still fills what came, even if the step then fails; a got of zero or less
    // fills nothing.
    for (int16_t i = 0; i < got; ++i) {
      image.Set(r.table, static_cast<uint16_t>(r.index + i), wide ? values[i] : words[i]);
    }
    const bool ok = r.anyCount ? got > 0 : got == static_cast<int16_t>(items);
    // An optional range that fell short leaves its items unfilled and the chain goes on.
    if (!ok && !r.optional) {
      if (r.failureText != nullptr) Say(hooks, r.failureText);
      return false;
    }
  }
  return true;
}

// Ranges go out in order and the first refusal ends the chain; those already written stay written,
// and optional and anyCount play no part here.
bool WriteRanges(HCmd& link, const std::vector<ParamRange>& ranges, const ParamImage& image,
                 const ChainHooks& hooks) {
  for (const ParamRange& r : ranges) {
    if (hooks.stop.stop_requested()) return false;
    const uint16_t items = r.Items(image.mainLength);
    if (items == 0) continue;
    bool ok = false;
    if (r.table == kTableSerial) {
      ok = link.SetParam(r.table, r.index, image.Serial().data(), items, 0, r.tries);
    } else if (ItemWidth(r.table) == 4) {
      std::vector<uint32_t> values(items);
      for (uint16_t i = 0; i < items; ++i) values[i] = image.Get(r.table, static_cast<uint16_t>(r.index + i));
      ok = link.SetParam(r.table, r.index, values.data(), items, 0, r.tries);
    } else {
      std::vector<uint16_t> words(items);
      for (uint16_t i = 0; i < items; ++i) {
        words[i] = static_cast<uint16_t>(image.Get(r.table, static_cast<uint16_t>(r.index + i)));
      }
      ok = link.SetParam(r.table, r.index, words.data(), items, 0, r.tries);
    }
    if (!ok) {
      if (r.failureText != nullptr) {
        Say(hooks, r.failureText);
        Wait(hooks, r.failurePauseMs);
      }
      return false;
    }
  }
  return true;
}

// A refused commit returns at once, so the closing pauses and "NOT Reseting" follow only a
// success.
bool CommitWithPauses(HCmd& link, uint8_t selector, const ChainHooks& hooks,
                      std::optional<uint8_t> then, std::size_t* accepted) {
  Wait(hooks, kBeforeCommitMs);
  Say(hooks, "Saving to NVM");
  if (!link.ParamsCommit(selector)) return false;
  if (accepted != nullptr) ++*accepted;
  if (then && !link.ParamsCommit(*then)) return false;
  if (accepted != nullptr) ++*accepted;
  Wait(hooks, kAfterCommitMs);
  Say(hooks, "NOT Reseting");
  Wait(hooks, kAfterNotResetingMs);
  return true;
}

std::array<uint8_t, 20> SplitPhyBytes(const ParamImage& image) {
  std::array<uint8_t, 20> bytes{};
  for (uint16_t i = 0; i < word::kPhyByteWords; ++i) {
    const uint32_t w = image.Get(kTableMain, static_cast<uint16_t>(word::kPhyBytes + i));
    // A word of 0x1A2B gives 0x1A, then 0x2B.
    bytes[2 * i] = static_cast<uint8_t>(w >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(w);
  }
  return bytes;
}

void JoinPhyBytes(const std::array<uint8_t, 20>& bytes, ParamImage& image) {
  for (uint16_t i = 0; i < word::kPhyByteWords; ++i) {
    // Set marks the word filled, so joined bytes count as present in Holds.
    image.Set(kTableMain, static_cast<uint16_t>(word::kPhyBytes + i),
              static_cast<uint32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
  }
}

}  // namespace cfg
