// StorageCtl's jobs: erase, write (range, image, typed bytes), verify and
// read. Each runs on the job thread, ends at the first command that fails,
// and finishes with a message, the log text and the busy hooks at 0.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "link/hcmd.h"
#include "link/storagectl.h"
#include "link/txsettings.h"

namespace {

constexpr const char* kSuccessCaption = "Success";
constexpr const char* kErrorCaption = "Error";
constexpr uint32_t kTextBytesPerLine = 32;

// The format must hold exactly two unsigned conversions, as nothing checks it against the
// arguments. Text beyond 95 characters would be cut off, not overrun the buffer.
std::string Format(const char* format, uint32_t a, uint32_t b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

// Image writes and verifies share the kApl hook. The switch names every state and has no default,
// so a compiler that warns about unhandled enumerators points here when a state is added.
StorageCtl::ProgressSlot StorageCtl::ProgressOf(StorageJob state) {
  switch (state) {
    case kStorageWriteRange: return kWrite;
    case kStorageRead: return kRead;
    case kStorageErase: return kErase;
    case kStorageWriteBytes: return kBin;
    case kStorageWriteImage:
    case kStorageVerify:
    case kStorageIdle: break;
  }
  return kApl;
}

// Each job function sets the state back to idle itself, before its closing hooks. A new job kind
// must do the same, or no later starter gets through.
void StorageCtl::Run(std::stop_token stop, const Job& job) {
  switch (job.state) {
    case kStorageErase: RunErase(stop, job); break;
    case kStorageWriteRange:
    case kStorageWriteImage:
    case kStorageWriteBytes: RunWrite(stop, job); break;
    case kStorageVerify: RunVerify(stop, job); break;
    case kStorageRead: RunRead(stop, job); break;
    case kStorageIdle: state_.store(kStorageIdle); break;
  }
}

// Erase: 64 fill bytes per command, then the rest; progress after each full
// chunk as (chunks, chunks - i), and (chunks, 0) at the end.
void StorageCtl::RunErase(std::stop_token stop, const Job& job) {
  // Example: 150 bytes give 2 chunks and a rest of 22. Progress is then (2,2), (2,1) and finally
  // (2,0). Below 64 bytes there are no chunks and the hook gets (0,0), so it must not divide by
  // the total. A length of 0 sends no command and ends as a success.
  const uint32_t chunks = job.length / kChunk;
  const uint32_t rest = job.length % kChunk;
  uint32_t a = job.address;
  // The command gets a choice, not the fill byte: 1 stays 1 and any other value, say 5, becomes 0.
  // The data pointer is null because an erase has no bytes to send.
  const auto fill = static_cast<uint8_t>(job.fill == kFillZero ? kFillZero : 0);
  // A null cmd_ makes ok false from the start, and eraseOne is called only while ok is true, so it
  // can use cmd_ without a test.
  bool ok = cmd_ != nullptr;
  auto eraseOne = [&](uint32_t count) {
    // The log line is built before the address moves on, so it names the chunk being erased and
    // not the next one.
    const std::string text = Format("  erasing %u, %u bytes", a, count);
    // A stop request is looked at between commands and counts as a failure: the job ends through
    // its error path, with the message and Busy(0).
    ok = !stop.stop_requested() &&
         cmd_->WriteMemory(a, nullptr, static_cast<uint16_t>(count), fill) == CmdStatus::Done;
    a += count;
    return text;
  };
  for (uint32_t i = 0; i < chunks && ok; ++i) {
    const std::string text = eraseOne(kChunk);
    Progress(kErase, chunks, chunks - i);
    Log(text);
  }
  if (ok && rest != 0) Log(eraseOne(rest));

  std::string text;
  state_.store(kStorageIdle);
  if (ok) {
    Progress(kErase, chunks, 0);
    text = Format("OK: Erased (%u,%u)", job.address, job.length);
    Message("EEPROM Erased Successfully", kSuccessCaption, StorageIcon::Information);
  } else {
    text = "ERROR: Cannot erase storage";
    Message("EEPROM Erase Error", kErrorCaption, StorageIcon::Error);
  }
  Log(text);
  Busy(0);
}

// Write: (image only) checksum and length, then the blocks, then the rest.
void StorageCtl::RunWrite(std::stop_token stop, const Job& job) {
  const ProgressSlot progress = ProgressOf(job.state);
  const uint8_t* image = job.image != nullptr ? job.image->data() : nullptr;
  // These tests protect the code below: the size test keeps the block writes inside the image, and
  // the block size test keeps the division valid. If one fails, nothing is sent and the job ends
  // with "Write Error".
  bool ok = cmd_ != nullptr && job.length != 0 && image != nullptr &&
            job.image->size() >= job.length && job.blockSize != 0;
  uint32_t a = job.address;
  auto write = [&](const uint8_t* data, uint32_t count) {
    // Because ok is tested first, one failed or stopped command turns all later calls into no-ops.
    // The two header writes can therefore follow each other without a check between them.
    ok = ok && !stop.stop_requested() &&
         cmd_->WriteMemory(a, data, static_cast<uint16_t>(count), 0) == CmdStatus::Done;
    a += count;
  };

  if (ok && job.state == kStorageWriteImage) {
    const uint16_t sum = ImageChecksum(image, job.length);
    // The bytes are split by hand so that the order does not depend on the host: a length of 258
    // (0x0102) goes out as 02 01. Two bytes are enough because TakeLoadedImage refuses lengths
    // above 65535. The four header bytes also move the address, so the image starts at the job's
    // address plus 4.
    const uint8_t sumBytes[2] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
    const uint8_t lengthBytes[2] = {static_cast<uint8_t>(job.length),
                                    static_cast<uint8_t>(job.length >> 8)};
    write(sumBytes, 2);
    write(lengthBytes, 2);
  }
  // The division happens only while ok is true, since a zero block size is one of the reasons for
  // it to be false. Example: 5000 bytes in blocks of 1900 give 2 blocks and a rest of 1200,
  // written from image offsets 0, 1900 and 3800.
  const uint32_t blocks = ok ? job.length / job.blockSize : 0;
  const uint32_t rest = ok ? job.length % job.blockSize : 0;
  for (uint32_t i = 0; i < blocks && ok; ++i) {
    write(image + i * job.blockSize, job.blockSize);
    if (ok) Progress(progress, blocks, blocks - i);
  }
  if (ok && rest != 0) write(image + blocks * job.blockSize, rest);
  if (ok) Progress(progress, blocks, 0);

  state_.store(kStorageIdle);
  std::string text;
  if (ok) {
    Message("Write Success", kSuccessCaption, StorageIcon::Information);
    text = Format("OK: Data Written (%u,%u)", job.address, job.length);
  } else {
    Message("Write Error", kErrorCaption, StorageIcon::Error);
    text = "Data Write Failed";
  }
  Busy(0);
  Log(text);
}

// Reads `length` bytes from `address` in 64-byte commands with progress
// (total, total - i) per chunk and (total, 0) at the end.
bool StorageCtl::ReadRange(std::stop_token stop, uint32_t address, uint8_t* out, uint32_t length,
                           ProgressSlot progress) {
  // An empty range counts as a failure, so a read started with length 0 ends with the error
  // message.
  if (cmd_ == nullptr || length == 0) return false;
  // Example: 130 bytes give 2 full chunks and a rest of 2, read from offset 128. On failure the
  // buffer may be partly filled, and both callers then ignore it.
  const uint32_t total = length / kChunk;
  const uint32_t rest = length % kChunk;
  for (uint32_t i = 0; i < total; ++i) {
    if (stop.stop_requested()) return false;
    if (cmd_->ReadMemory(address + i * kChunk, out + i * kChunk, kChunk) != CmdStatus::Done) {
      return false;
    }
    Progress(progress, total, total - i);
  }
  if (rest != 0) {
    if (stop.stop_requested()) return false;
    // The rest is at most 63, so the cast to one byte loses nothing.
    if (cmd_->ReadMemory(address + total * kChunk, out + total * kChunk,
                         static_cast<uint8_t>(rest)) != CmdStatus::Done) {
      return false;
    }
  }
  Progress(progress, total, 0);
  return true;
}

// Verify: reads the header and the image back and compares both.
void StorageCtl::RunVerify(std::stop_token stop, const Job& job) {
  // The image may be longer than the job's length but never shorter here, which keeps the checksum
  // and the comparison below inside it.
  const bool haveImage = job.length != 0 && job.image != nullptr && job.image->size() >= job.length;
  bool ok = false;
  if (haveImage) {
    // Header and image are read in one go. The longest image, 65535 bytes, makes 65539: 1024
    // chunks and a rest of 3.
    std::vector<uint8_t> read(job.length + kHeaderSize);
    if (ReadRange(stop, job.address, read.data(), static_cast<uint32_t>(read.size()), kApl)) {
      const uint8_t* image = job.image->data();
      const uint16_t sum = ImageChecksum(image, job.length);
      ok = read[0] == static_cast<uint8_t>(sum) && read[1] == static_cast<uint8_t>(sum >> 8) &&
           read[2] == static_cast<uint8_t>(job.length) &&
           read[3] == static_cast<uint8_t>(job.length >> 8) &&
           std::equal(image, image + job.length, read.begin() + kHeaderSize);
    }
  }
  state_.store(kStorageIdle);
  std::string text;
  if (ok) {
    Message("Data Verified", kSuccessCaption, StorageIcon::Information);
    text = Format("OK: Verified (%u,%u)", job.address, job.length);
  } else {
    Message("Data Verification Failed", kErrorCaption, StorageIcon::Error);
    text = "Data Verification Failed";
  }
  Log(text);
  Busy(0);
}

// Read: the range into a buffer, then into the destination file as binary
// or as "%02x " text. The loaded image is gone afterwards.
void StorageCtl::RunRead(std::stop_token stop, const Job& job) {
  // The whole range is held in memory first, so the destination is not touched unless every
  // command succeeded and a file name was set.
  std::vector<uint8_t> data(job.length);
  bool ok = ReadRange(stop, job.address, data.data(), job.length, kRead) && !job.readFile.empty();
  std::string writeError;  // "<path>: <reason>" of a destination that cannot be written
  if (ok) {
    std::vector<uint8_t> out;
    if (job.text) {
      // Three characters per byte and two per line break. For 64 bytes this reserves 196, of which
      // 194 are used, as no break follows the last line.
      out.reserve(job.length * 3 + (job.length / kTextBytesPerLine) * 2);
      char hex[4];
      for (uint32_t i = 0; i < job.length; ++i) {
        // Two digits, the space and the terminating zero fill the four characters. Only the first
        // three are copied, so 0x0A becomes "0a ".
        std::snprintf(hex, sizeof hex, "%02x ", data[i]);
        out.insert(out.end(), hex, hex + 3);
        if ((i + 1) % kTextBytesPerLine == 0 && i + 1 != job.length) {
          out.push_back('\r');
          out.push_back('\n');
        }
      }
    } else {
      out = std::move(data);
    }
    const ImageFileResult written = WriteImageFileAtomic(job.readFile, out);
    ok = written.ok();
    if (!ok) writeError = written.message;
  }
  {
    // The image is dropped before the state becomes idle, whether the read succeeded or not. The
    // other way round, an image loaded for the next job could be wiped here. Loads do not look at
    // the state, so one made while the read runs is lost at this point.
    std::lock_guard guard(data_lock_);
    image_.reset();
    length_ = 0;
    file_size_ = 0;
  }
  state_.store(kStorageIdle);
  std::string text;
  if (ok) {
    Message("Read Data Success", kSuccessCaption, StorageIcon::Information);
    text = Format("OK: Data Read (%u,%u)", job.address, job.length);
  } else {
    // The reason is added only when writing the file failed; a failed command, a stop or an empty
    // file name gives the plain text. The string is kept in a local so that its pointer stays
    // valid during the hook call.
    const std::string said = writeError.empty() ? "Read Data Error" : "Read Data Error\n" + writeError;
    Message(said.c_str(), kErrorCaption, StorageIcon::Error);
    text = "Data Read Failed";
  }
  Busy(0);
  Log(text);
}
