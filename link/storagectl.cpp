// StorageCtl: starters, loading, descriptors and hooks. The jobs themselves
// are in storagectl_jobs.cpp.
#include "link/storagectl.h"

#include "link/hcmd.h"
#include "link/imageloader.h"

namespace {

constexpr const char* kSizeErrorCaption = "Size Error";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kSuccessCaption = "Success";

}  // namespace

// The log hook is taken here without hook_lock_ because no job thread exists yet. It has no
// setter, so it stays the same for the object's life, while the message, progress and busy slots
// start empty and are filled by their setters.
StorageCtl::StorageCtl(HCmd* cmd, void* logCtx, StorageLogHook log) : cmd_(cmd) {
  log_hook_ = {logCtx, log};
}

StorageCtl::~StorageCtl() { job_thread_.Stop(); }

// ------------------------------------------------------------- starters

bool StorageCtl::Start(Job job) {
  // start_lock_ covers the whole hand-over, since job_thread_ is stopped and started again here
  // and two callers must not do that at once. The compare-exchange on state_ then decides: only a
  // caller that finds it idle goes on, whatever its own earlier check of state_ said.
  std::lock_guard guard(start_lock_);
  uint32_t idle = kStorageIdle;
  if (!state_.compare_exchange_strong(idle, job.state)) return false;
  job_thread_.Stop();  // the last job has ended: only its join is left
  // These opening hooks run on the caller's thread and before the thread starts, so a very short
  // job cannot report its end, Busy(0), ahead of Busy(1). A progress of 100 left of 100 stands for
  // nothing done yet, until the job reports in its own units.
  Progress(ProgressOf(job.state), 100, 100);
  Busy(1);
  // The lambda keeps its own copy of the job, so the parameters and the image reference live as
  // long as the thread's function, after Start has returned. It holds a plain this, which is why
  // the destructor has to stop the thread.
  const bool started = job_thread_.Start([this, job](std::stop_token stop) { Run(stop, job); },
                                         JosPriority::Normal, "storage-job");
  // With no thread there is nobody to return the state to idle. Without this rollback every later
  // starter would be refused and the busy hooks would stay at 1.
  if (!started) {
    state_.store(kStorageIdle);
    Busy(0);
  }
  return started;
}

bool StorageCtl::CheckBlockSize(uint32_t blockSize) {
  // The limit itself passes: 1900 is accepted, 1901 is refused. Zero is refused because RunWrite
  // divides the length by the block size.
  if (blockSize > kMaxBlockSize) {
    Message("Buffer Size is too Big", kSizeErrorCaption, StorageIcon::Error);
    return false;
  }
  if (blockSize == 0) {
    Message("Wrong Block Size", kSizeErrorCaption, StorageIcon::Error);
    return false;
  }
  return true;
}

bool StorageCtl::Erase(uint32_t address, uint32_t size, uint32_t fill) {
  {
    // The request is recorded before the state check, so a call refused because of a running job
    // still replaces these three fields. The job itself does not read them: it works on the copies
    // in Job.
    std::lock_guard guard(data_lock_);
    erase_address_ = address;
    erase_size_ = size;
    erase_fill_ = fill;
  }
  if (state_.load() != kStorageIdle) return false;
  Job job;
  job.state = kStorageErase;
  job.address = address;
  job.length = size;
  job.fill = fill;
  return Start(std::move(job));
}

bool StorageCtl::TakeLoadedImage(Job& job) {
  {
    // Image and length are copied under one lock so that they belong together even if a load
    // replaces both a moment later. The length can be less than the image's size: after loading
    // 1000 bytes and starting a range write of 200, length_ is 200, and a later image write or
    // verify covers just those 200 bytes.
    std::lock_guard guard(data_lock_);
    job.image = image_;
    job.length = length_;
  }
  // The lock is already released here, so the message hook may call getters such as GetLength.
  if (job.length > kMaxImageLength) {
    Message("Image Size is too Big", kSizeErrorCaption, StorageIcon::Error);
    return false;
  }
  return true;
}

bool StorageCtl::StartWriteImage(uint32_t address, uint32_t blockSize) {
  // This early check keeps a starter silent while a job runs: without it, a bad block size would
  // raise a message in the middle of another job. It reserves nothing; Start makes the binding
  // check.
  if (state_.load() != kStorageIdle) return false;
  if (!CheckBlockSize(blockSize)) return false;
  Job job;
  if (!TakeLoadedImage(job)) return false;
  job.state = kStorageWriteImage;
  job.address = address;
  job.blockSize = blockSize;
  return Start(std::move(job));
}

bool StorageCtl::StartWriteRange(uint32_t address, uint32_t length, uint32_t blockSize) {
  if (state_.load() != kStorageIdle) return false;
  if (!CheckBlockSize(blockSize)) return false;
  Job job;
  {
    std::lock_guard guard(data_lock_);
    // The limit is the file size and not length_, so a short range write does not restrict the
    // next one. With 1000 bytes loaded, a write of 200 may be followed by one of 1000.
    if (length > file_size_) {
      Message("Requested Size is Bigger than File Size", kSizeErrorCaption, StorageIcon::Error);
      return false;
    }
    job.image = image_;
  }
  job.state = kStorageWriteRange;
  job.address = address;
  job.length = length;
  job.blockSize = blockSize;
  if (!Start(std::move(job))) return false;
  // The length to write changes only once the job has started; a refused start leaves it as it
  // was. The running job has its own length and does not see this store.
  std::lock_guard guard(data_lock_);
  length_ = length;
  return true;
}

bool StorageCtl::StartWriteHex(uint32_t address, uint32_t length, const uint8_t* bytes) {
  if (state_.load() != kStorageIdle) return false;
  auto image = std::make_shared<std::vector<uint8_t>>();
  // The bytes are copied, so the caller may release its buffer as soon as the call returns. A null
  // pointer gives an empty image of length 0: the job still starts, and RunWrite then ends it with
  // its error message.
  if (bytes != nullptr) image->assign(bytes, bytes + length);
  Job job;
  job.state = kStorageWriteBytes;
  job.address = address;
  job.length = static_cast<uint32_t>(image->size());
  job.blockSize = kTypedBlockSize;
  // The job and image_ share one buffer. The job takes its reference first, so that image_ can be
  // replaced after the start, and a refused start leaves the loaded image in place.
  job.image = image;
  if (!Start(std::move(job))) return false;
  std::lock_guard guard(data_lock_);
  image_ = std::move(image);
  length_ = static_cast<uint32_t>(image_->size());
  return true;
}

bool StorageCtl::StartVerify(uint32_t address) {
  if (state_.load() != kStorageIdle) return false;
  Job job;
  if (!TakeLoadedImage(job)) return false;
  job.state = kStorageVerify;
  job.address = address;
  return Start(std::move(job));
}

bool StorageCtl::StartRead(uint32_t address, uint32_t length) {
  if (state_.load() != kStorageIdle) return false;
  // Exactly 16 MiB (16777216 bytes) is still accepted. A length of 0 also passes here and fails
  // later in ReadRange.
  if (length > kMaxReadLength) {
    Message("Wrong File Size", kSizeErrorCaption, StorageIcon::Error);
    return false;
  }
  Job job;
  job.state = kStorageRead;
  job.address = address;
  job.length = length;
  {
    // The destination and its format are fixed now; a SetReadFile during the job affects the next
    // read only.
    std::lock_guard guard(data_lock_);
    job.readFile = file_name_;
    job.text = text_;
  }
  return Start(std::move(job));
}

void StorageCtl::SetReadFile(const std::string& path, uint32_t text) {
  std::lock_guard guard(data_lock_);
  // Loads store their path in the same field, so the later of a load and this call decides where
  // StartRead writes. Call this after loading and before StartRead.
  file_name_ = path.substr(0, imageloader::kMaxPathLength);
  text_ = text != 0;
}

// -------------------------------------------------------------- loading

void StorageCtl::SetLoaded(Image image, uint32_t length, const std::string& path,
                           const std::string& error) {
  {
    // All fields change under one lock, so a starter sees either the old load or the new one. A
    // failed load comes in with a null image and length 0 and so drops the image loaded before.
    // The log hook is called after the lock is released.
    std::lock_guard guard(data_lock_);
    image_ = std::move(image);
    length_ = length;
    file_size_ = length;
    file_name_ = path.substr(0, imageloader::kMaxPathLength);
    load_error_ = error;
  }
  if (!error.empty()) Log("ERROR: " + error);
}

bool StorageCtl::LoadBinImage(const std::string& path, uint32_t size) {
  imageloader::LoadResult result = imageloader::LoadBinary(path, size);
  if (!result.ok) {
    SetLoaded(nullptr, 0, path, result.error);
    return false;
  }
  // The size must be read before the next statement moves the vector away.
  const auto length = static_cast<uint32_t>(result.image.size());
  SetLoaded(std::make_shared<const std::vector<uint8_t>>(std::move(result.image)), length, path, {});
  return true;
}

bool StorageCtl::LoadHexImage(const std::string& path, uint32_t* length) {
  imageloader::LoadResult result = imageloader::LoadHex(path);
  const auto loaded = result.ok ? static_cast<uint32_t>(result.image.size()) : 0u;
  // The caller's length is set on both paths, so after a failure it reads 0 and no old value
  // remains.
  if (length != nullptr) *length = loaded;
  if (!result.ok) {
    SetLoaded(nullptr, 0, path, result.error);
    return false;
  }
  SetLoaded(std::make_shared<const std::vector<uint8_t>>(std::move(result.image)), loaded, path, {});
  return true;
}

std::string StorageCtl::GetLoadError() const {
  std::lock_guard guard(data_lock_);
  return load_error_;
}

uint32_t StorageCtl::GetLength() const {
  std::lock_guard guard(data_lock_);
  return length_;
}

uint32_t StorageCtl::GetFileSize() const {
  std::lock_guard guard(data_lock_);
  return file_size_;
}

std::string StorageCtl::GetFileName() const {
  std::lock_guard guard(data_lock_);
  return file_name_;
}

// ---------------------------------------------------------- descriptors

bool StorageCtl::ReadDescriptor(uint8_t index, uint16_t* imageSize, uint16_t* stackSize,
                                uint32_t* eepromAddress, uint32_t* ramAddress) {
  StorageDescriptor descriptor;
  descriptor.byIndex = index;
  // The tests run left to right and stop at the first that fails, so a bad index, a running job or
  // a null cmd_ sends no command. On failure the output parameters are left untouched; on success
  // each may be null if its value is not wanted.
  const bool ok = index < kDescriptorCount && state_.load() == kStorageIdle && cmd_ != nullptr &&
                  cmd_->ReadDescriptor(&descriptor) == CmdStatus::Done;
  if (!ok) {
    Message("Descriptor Read Error", kErrorCaption, StorageIcon::Error);
    return false;
  }
  if (imageSize != nullptr) *imageSize = descriptor.wImageSize;
  if (stackSize != nullptr) *stackSize = descriptor.wStackSize;
  if (eepromAddress != nullptr) *eepromAddress = descriptor.dwEEPROMAddress;
  if (ramAddress != nullptr) *ramAddress = descriptor.dwRAMAddress;
  return true;
}

bool StorageCtl::WriteDescriptor(uint8_t index, uint16_t imageSize, uint16_t stackSize,
                                 uint32_t eepromAddress, uint32_t ramAddress) {
  if (index >= kDescriptorCount || state_.load() != kStorageIdle) {
    Message("Descriptor Write Error", kErrorCaption, StorageIcon::Error);
    return false;
  }
  // Only the first two busy hooks are told about a descriptor write, whereas a job tells all four.
  // The closing Busy call has to name the same two.
  Busy(1, 2);
  StorageDescriptor descriptor;
  descriptor.byIndex = index;
  descriptor.wImageSize = imageSize;
  descriptor.wStackSize = stackSize;
  descriptor.dwEEPROMAddress = eepromAddress;
  descriptor.dwRAMAddress = ramAddress;
  const bool ok = cmd_ != nullptr && cmd_->WriteDescriptor(descriptor) == CmdStatus::Done;
  if (ok) {
    Message("Descriptor was Successfully Written", kSuccessCaption, StorageIcon::Information);
  } else {
    Message("Descriptor Write Error", kErrorCaption, StorageIcon::Error);
  }
  Busy(0, 2);
  return ok;
}

// ------------------------------------------------------------- checksum

uint16_t StorageCtl::ImageChecksum(const uint8_t* bytes, uint32_t length) {
  // Worked example: the bytes 34 12 form the word 0x1234, and its XOR with the low half of the
  // start value, 0x2B7A, gives 0x394E, the result for that image. No bytes give 0.
  uint32_t x = kChecksumStart;
  uint32_t sum = 0;
  // Clearing the lowest bit rounds down to whole words: 5 bytes give 4, and the fifth is added
  // after the loop with the x that follows the second word.
  const uint32_t even = length & ~1u;
  for (uint32_t i = 0; i < even; i += 2) {
    const uint32_t word = static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    sum += word ^ x;
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
  }
  if (length % 2 != 0) sum += static_cast<uint32_t>(bytes[length - 1]) ^ x;
  return static_cast<uint16_t>(sum);
}

// ---------------------------------------------------------------- hooks

void StorageCtl::Progress(ProgressSlot slot, uint32_t total, uint32_t left) {
  // The hook runs with hook_lock_ held, and std::mutex is not recursive: a hook that calls back
  // into anything that reports or sets a hook would block on itself. This holds for all four
  // reporting helpers.
  std::lock_guard guard(hook_lock_);
  const auto& s = progress_[slot];
  if (s.fn != nullptr) s.fn(s.ctx, total, left);
}

void StorageCtl::Busy(uint32_t on, std::size_t slots) {
  std::lock_guard guard(hook_lock_);
  for (std::size_t i = 0; i < slots && i < kBusySlots; ++i) {
    if (busy_[i].fn != nullptr) busy_[i].fn(busy_[i].ctx, on);
  }
}

void StorageCtl::Log(const std::string& text) {
  std::lock_guard guard(hook_lock_);
  // The text pointer is valid only during the call; a hook that posts it to another thread has to
  // copy it.
  if (log_hook_.fn != nullptr) log_hook_.fn(log_hook_.ctx, text.c_str());
}

void StorageCtl::Message(const char* text, const char* caption, StorageIcon icon) {
  std::lock_guard guard(hook_lock_);
  if (message_hook_.fn != nullptr) message_hook_.fn(message_hook_.ctx, text, caption, icon);
}

void StorageCtl::SetMessageHook(void* ctx, StorageMessageHook fn) {
  std::lock_guard guard(hook_lock_);
  // Context and function change together under the lock, so Message never pairs a new function
  // with an old context.
  message_hook_ = {ctx, fn};
}

// The slot constant ties each setter to the index Progress is called with, which for a job comes
// from ProgressOf. A new progress kind needs a slot, a setter here and a case there.
#define STORAGE_PROGRESS_SETTER(Name, slot)                       \
  void StorageCtl::Name(void* ctx, StorageProgressHook fn) {      \
    std::lock_guard guard(hook_lock_);                            \
    progress_[slot] = {ctx, fn};                                  \
  }
STORAGE_PROGRESS_SETTER(SetAplProgressHook, kApl)
STORAGE_PROGRESS_SETTER(SetWriteProgressHook, kWrite)
STORAGE_PROGRESS_SETTER(SetReadProgressHook, kRead)
STORAGE_PROGRESS_SETTER(SetBinProgressHook, kBin)
STORAGE_PROGRESS_SETTER(SetEraseProgressHook, kErase)
#undef STORAGE_PROGRESS_SETTER

#define STORAGE_BUSY_SETTER(Name, slot)                     \
  void StorageCtl::Name(void* ctx, StorageBusyHook fn) {    \
    std::lock_guard guard(hook_lock_);                      \
    busy_[slot] = {ctx, fn};                                \
  }
STORAGE_BUSY_SETTER(SetBusyHook1, 0)
STORAGE_BUSY_SETTER(SetBusyHook2, 1)
STORAGE_BUSY_SETTER(SetBusyHook3, 2)
STORAGE_BUSY_SETTER(SetBusyHook4, 3)
#undef STORAGE_BUSY_SETTER
