/*
 * Counts received packets, turns them into text and has a background thread write that text to two
 * files. Start opens the files and launches the writer, OnPacket appends formatted chunks to
 * pending_, and WriterLoop takes the whole queue at a time. lock_ guards the queue, the flags, the
 * counters and the tracker, while file writes happen outside it. A recording has to be ended by
 * Stop even after a failure, since only closing_ lets the writer leave its loop.
 */
#include "tools/datalogger.h"

#include <filesystem>
#include <memory>

#include "platform/filereplace.h"
#include "platform/shared.h"

namespace datalog {

DataLogger::~DataLogger() { Stop(); }

void DataLogger::SetInputs(const Inputs& inputs) {
  std::lock_guard guard(lock_);
  inputs_ = inputs;
}

void DataLogger::SetHexView(bool hex) {
  std::lock_guard guard(lock_);
  hex_view_ = hex;
}

std::string DataLogger::PacketLogPath(const std::string& folder, const std::string& suffix) {
  return (std::filesystem::path(folder) / ("Packets" + suffix + ".txt")).string();
}

bool DataLogger::Start(const std::string& folder, const std::string& suffix, std::string& error) {
  // An earlier writer must be joined first: assigning to writer_ while it is still joinable would
  // terminate the program.
  Stop();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string logPath = PacketLogPath(folder, suffix);
  const std::string sidePath = (std::filesystem::path(folder) / kSideFileName).string();
  auto log = std::make_shared<GrowingFile>();
  auto side = std::make_shared<GrowingFile>();
  if (!log->Open(logPath, GrowingFile::Start::kNew).ok() || !side->Open(sidePath, GrowingFile::Start::kNew).ok()) {
    error = log->Failed() ? log->Error() : side->Error();
    return false;
  }
  std::lock_guard guard(lock_);
  pending_.clear();
  pending_bytes_ = 0;
  // OnPacket needs lock_ to queue a record, so the header is sure to be the first text in the log.
  pending_.push_back({HeaderLine(), {}});
  recording_ = true;
  closing_ = false;
  writer_ = std::thread([this, log, side] { WriterLoop(*log, *side); });
  return true;
}

void DataLogger::Stop() {
  {
    std::lock_guard guard(lock_);
    // After a failure recording_ is already false, so no closing line is queued, but closing_
    // below still releases the waiting writer.
    if (recording_) {
      recording_ = false;
      pending_.push_back({{}, LastReceivedLine(tracker_)});
    }
    closing_ = true;
  }
  wake_.notify_all();
  // Joined without holding lock_, which the writer needs to drain the queue.
  if (writer_.joinable()) writer_.join();
}

void DataLogger::Clear() {
  {
    std::lock_guard guard(lock_);
    received_ = 0;
    saved_ = 0;
    tracker_.Reset();
  }
  if (observer_) observer_->CountersChanged(0, 0);
}

void DataLogger::OnPacket(const RxPacketRecord& record) {
  uint32_t received, saved;
  {
    std::lock_guard guard(lock_);
    ++received_;
    if (recording_) {
      // Raised before formatting, so the first record after Clear is number 1.
      ++saved_;
      Context context;
      context.chipGeneration = inputs_.chipGeneration ? LoadShared(*inputs_.chipGeneration) : 3;
      context.userLevel = inputs_.userLevel ? LoadShared(*inputs_.userLevel) : 0;
      context.trailer = inputs_.trailerFlag && LoadShared(*inputs_.trailerFlag) != 0;
      context.hexView = hex_view_;
      Chunk chunk;
      chunk.log = FormatRecord(record, saved_, context, tracker_, chunk.side);
      pending_bytes_ += chunk.log.size() + chunk.side.size();
      pending_.push_back(std::move(chunk));
      if (pending_bytes_ > kMaxPending) FailLocked("the disk does not keep up; recording stopped");
    }
    received = received_;
    saved = saved_;
  }
  wake_.notify_one();
  if (observer_) observer_->CountersChanged(received, saved);
}

// Call with lock_ held. The observer is called under that lock, which is not recursive, so
// RecordingFailed must not call back into the logger directly.
void DataLogger::FailLocked(const std::string& why) {
  if (!recording_) return;
  recording_ = false;
  pending_.clear();
  pending_bytes_ = 0;
  if (observer_) observer_->RecordingFailed(why);
}

void DataLogger::WriterLoop(GrowingFile& log, GrowingFile& side) {
  for (;;) {
    std::deque<Chunk> batch;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [&] { return !pending_.empty() || closing_; });
      // Leaves only once the queue is empty, so chunks queued before Stop are still taken.
      if (pending_.empty() && closing_) break;
      batch.swap(pending_);
      pending_bytes_ = 0;
    }
    for (const Chunk& chunk : batch) {
      // The first failed write is said once; both files then stop.
      if (log.Write(chunk.log) == GrowingFile::Append::kFailed ||
          side.Write(chunk.side) == GrowingFile::Append::kFailed) {
        std::lock_guard guard(lock_);
        FailLocked("Cannot write to file: " + (log.Failed() ? log.Error() : side.Error()));
      }
      if (log.Failed() || side.Failed()) break;
    }
  }
  // Read before Close, so that an earlier write error is not reported again as a closing error.
  const bool failed = log.Failed() || side.Failed();
  const bool logClosed = log.Close().ok();
  const bool sideClosed = side.Close().ok();
  if (!failed && !(logClosed && sideClosed) && observer_) {
    observer_->RecordingFailed("Cannot write to file: " + (logClosed ? side.Error() : log.Error()));
  }
}

bool DataLogger::Recording() const {
  std::lock_guard guard(lock_);
  return recording_;
}

uint32_t DataLogger::Received() const {
  std::lock_guard guard(lock_);
  return received_;
}

uint32_t DataLogger::Saved() const {
  std::lock_guard guard(lock_);
  return saved_;
}

}  // namespace datalog
