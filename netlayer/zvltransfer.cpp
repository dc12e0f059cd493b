/*
 * Moves parameter words between a shared block and a modem on two long-lived threads, and reads
 * two further tables on threads started on request. Read and write requests set flags under
 * trigger_mutex_ and wake the loops; a loop takes pass_lock_, runs its pass, then reports through
 * the sink. Modem calls work on local buffers or copies, so block_mutex_ and tables_mutex_ are
 * held just for the copying. Stop ends all four threads and bars new service reads.
 */
#include "netlayer/zvltransfer.h"

#include <algorithm>
#include <cstdio>

#include "link/hcmd.h"

namespace {

// target gives the place of the range's first word and is called under block_mutex_. The ranges
// from 0 and 104 land back to back in t6.
struct ReadRange {
  uint8_t table;
  uint16_t index;
  uint16_t count;
  uint16_t* (*target)(ZvlParamBlock&);
};

// The reader's ranges, in order.
const ReadRange kReadRanges[] = {
    {6, 0, 104, [](ZvlParamBlock& b) { return b.t6.data(); }},
    {6, 104, 84, [](ZvlParamBlock& b) { return b.t6.data() + 104; }},
    {6, 256, 16, [](ZvlParamBlock& b) { return b.f256.data(); }},
    {6, 512, 16, [](ZvlParamBlock& b) { return b.f512.data(); }},
    {6, 1024, 16, [](ZvlParamBlock& b) { return b.f1024.data(); }},
    {7, 0, 14, [](ZvlParamBlock& b) { return b.t7.data(); }},
};


}  // namespace

ZvlParamTransfer::ZvlParamTransfer(HCmd& cmd, ZvlTransferSink& sink, ui::DialogJobs* jobs)
    : cmd_(cmd), sink_(sink), jobs_(jobs) {
  sn_table_ = std::make_shared<SnTable>();
}

ZvlParamTransfer::~ZvlParamTransfer() { Stop(); }

void ZvlParamTransfer::Start() {
  reader_.Start([this](std::stop_token st) { ReaderLoop(st); }, JosPriority::Normal, "zvl-reader");
  writer_.Start([this](std::stop_token st) { WriterLoop(st); }, JosPriority::Normal, "zvl-writer");
}

void ZvlParamTransfer::Stop() {
  {
    // StartService tests this under the same mutex, so no service thread starts afterwards. The
    // lock is dropped before the joins because a service thread's sink call may itself request a
    // read and need it.
    std::lock_guard guard(service_mutex_);
    stopped_ = true;
  }
  reader_.Stop();
  writer_.Stop();
  sn_thread_.Stop();
  nnd_thread_.Stop();
}

void ZvlParamTransfer::RequestRead(bool refreshTitleFirst) {
  {
    std::lock_guard guard(trigger_mutex_);
    read_requested_ = true;
    // The OR keeps an earlier wish for a title refresh when a plain request follows before the
    // reader wakes.
    read_title_ = read_title_ || refreshTitleFirst;
  }
  trigger_.notify_all();
}

uint64_t ZvlParamTransfer::RequestWrite() {
  uint64_t pass = 0;
  {
    std::lock_guard guard(trigger_mutex_);
    write_requested_ = true;
    // The count rises when a pass starts, under this mutex. With pass 3 running the result is 4,
    // and further requests before pass 4 starts also get 4.
    pass = write_passes_ + 1;
  }
  trigger_.notify_all();
  return pass;
}

uint64_t ZvlParamTransfer::WritePassNumber() const {
  std::lock_guard guard(trigger_mutex_);
  return write_passes_;
}

ZvlParamBlock ZvlParamTransfer::Block() const {
  std::lock_guard guard(block_mutex_);
  return block_;
}

uint16_t ZvlParamTransfer::WriteEnd() const {
  std::lock_guard guard(block_mutex_);
  return write_end_;
}

int ZvlParamTransfer::ReadWords(std::stop_token stop, uint8_t table, uint16_t index, uint16_t* out,
                                uint16_t count) {
  // One request of kTries tries: it holds the parameter byte through them,
  // so that an answer late for one try answers the next. The command
  // layer ends its tries at this thread's stop.
  if (stop.stop_requested()) return 0;
  return std::max<int>(cmd_.GetParam(table, index, out, count, kReadMs, 0, kTries), 0);
}

bool ZvlParamTransfer::WriteWords(std::stop_token stop, uint16_t index, const uint16_t* words, uint16_t count) {
  return !stop.stop_requested() && cmd_.SetParam(6, index, words, count, 0, kTries);
}

// ---- Reader

void ZvlParamTransfer::ReaderLoop(std::stop_token stop) {
  while (true) {
    bool title = false;
    {
      std::unique_lock lock(trigger_mutex_);
      if (!trigger_.wait(lock, stop, [this] { return read_requested_; })) return;
      title = read_title_;
      read_title_ = false;
    }
    bool complete = false;
    {
      std::lock_guard pass(pass_lock_);
      // Taken after pass_lock_, so time spent waiting for the other pass does not count as a job.
      const std::optional<ui::DialogJobs::Running> job = Job();
      // The status line says a read runs for as long as it runs.
      sink_.OnStatusLine(kReadingText);
      if (title) sink_.RefreshTitle();
      complete = ReadPass(stop);
    }
    if (stop.stop_requested()) return;
    {
      // Requests made during the pass were served by it; one made once its
      // end is told (from the sink's call or after it) gives a new pass.
      std::lock_guard guard(trigger_mutex_);
      read_requested_ = false;
    }
    if (complete) {
      sink_.OnStatusLine(kReadDoneText);
    } else {
      sink_.OnStatusLine(cmd_.IsConnected() ? kReadErrorText : kReadNotConnectedText);
    }
    sink_.OnReadDone(complete);
  }
}

bool ZvlParamTransfer::ReadPass(std::stop_token stop) {
  for (const ReadRange& r : kReadRanges) {
    // Sized for the largest count in kReadRanges, 104; a longer range needs a bigger buffer. Words
    // reach the block only once their range came whole, so a failed pass leaves earlier ranges new
    // and the rest as they were.
    uint16_t words[104];
    if (ReadWords(stop, r.table, r.index, words, r.count) != r.count) return false;
    std::lock_guard guard(block_mutex_);
    std::copy_n(words, r.count, r.target(block_));
  }
  return true;
}

// ---- Writer

void ZvlParamTransfer::WriterLoop(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(trigger_mutex_);
      if (!trigger_.wait(lock, stop, [this] { return write_requested_; })) return;
      write_requested_ = false;  // a request from now on gives one more pass
      ++write_passes_;
    }
    bool ok = false;
    {
      std::lock_guard pass(pass_lock_);
      const std::optional<ui::DialogJobs::Running> job = Job();
      ok = WritePass(stop);
    }
    if (stop.stop_requested()) return;
    sink_.OnWriteDone(ok);
  }
}

// Asks for index end + 1 until a read fails: if 105 to 110 answer and 111 does not, the result is
// 110. At the cap of 188 WritePass sends 84 words, 104 to 187, the span ReadPass fills.
uint16_t ZvlParamTransfer::ProbeWriteEnd(std::stop_token stop) {
  uint16_t end = kFirstProbe;
  uint16_t word = 0;
  while (end < kMaxWriteEnd && ReadWords(stop, 6, static_cast<uint16_t>(end + 1), &word, 1) == 1) ++end;
  return end;
}

bool ZvlParamTransfer::WritePass(std::stop_token stop) {
  sink_.RefreshTitle();
  const uint16_t end = ProbeWriteEnd(stop);
  ZvlParamBlock b;
  {
    // The copy fixes what this pass sends: a later edit needs another write, and block_mutex_
    // stays free during the slow modem calls.
    std::lock_guard guard(block_mutex_);
    write_end_ = end;
    b = block_;
  }
  struct Range {
    uint16_t index;
    const uint16_t* words;
    uint16_t count;
  };
  // Word 56 goes first and alone, then 35 to 55 and 57 to 94 around it. Words 0 to 34, 95 to 103
  // and table 7 are read but not written back.
  const Range ranges[] = {
      {56, &b.t6[56], 1},
      {35, &b.t6[35], 21},
      {57, &b.t6[57], 38},
      {104, &b.t6[104], static_cast<uint16_t>(end - 104)},
      {256, b.f256.data(), 16},
      {512, b.f512.data(), 16},
      {1024, b.f1024.data(), 16},
  };
  for (const Range& r : ranges) {
    // A modem whose table ends at 104 has no words there: nothing to send
    // (a write of no words would be refused and fail the whole pass).
    if (r.count == 0) continue;
    if (!WriteWords(stop, r.index, r.words, r.count)) {
      if (stop.stop_requested()) return false;
      sink_.OnStatusLine("Error Writing Parameters");
      return false;
    }
  }
  if (!cmd_.ParamsCommit(kCommitSelector)) {
    sink_.OnStatusLine("Parameters Written, Not Saved");
    return false;
  }
  sink_.OnStatusLine("Done Writing Parameters");
  sink_.RefreshTitle();
  return true;
}

// ---- Service requests

bool ZvlParamTransfer::DefaultConfiguration() {
  if (cmd_.ParamControl(kCommitSelector, 0xFF) != CmdStatus::Done) {
    sink_.OnStatusLine("Can't Set Predefined Parameters");
    return false;
  }
  if (!cmd_.ParamsCommit(kCommitSelector)) {
    sink_.OnStatusLine("Can't Save Predefined Parameters");
    return false;
  }
  return true;
}

// done tells that the work is over while the thread may still count as running; such a thread is
// stopped before it is used again. done is cleared before Start, or a quick entry's true could be
// overwritten.
bool ZvlParamTransfer::StartService(jos_thread_c& thread, std::atomic<bool>& done, jos_thread_c::Entry entry,
                                     const char* name) {
  std::lock_guard guard(service_mutex_);
  if (stopped_) return false;
  if (thread.Running()) {
    if (!done) return false;  // one read at a time
    thread.Stop();            // the finished one
  }
  done = false;
  return thread.Start(std::move(entry), JosPriority::Normal, name);
}

bool ZvlParamTransfer::RequestSnTable() {
  return StartService(sn_thread_, sn_done_, [this](std::stop_token st) { ReadSnTable(st); }, "zvl-sntable");
}

void ZvlParamTransfer::ReadSnTable(std::stop_token stop) {
  auto table = std::make_shared<SnTable>();
  uint16_t size = 0;
  bool complete = ReadWords(stop, 6, zvlword::kNetworkSize, &size, 1) == 1;
  if (complete) {
    table->count = size;
    // Only the low byte counts, capped at the 16 bytes an entry holds: 0x0108 gives 8, while
    // 0x0114 gives 20 and so 16.
    table->serialLength = static_cast<uint8_t>(std::min<uint16_t>(Block().t6[zvlword::kSerialBytes] & 0xFF, 16));
    table->entries.resize(size);
    for (uint16_t i = 1; i <= size && complete && !stop.stop_requested(); ++i) {
      char line[48];
      std::snprintf(line, sizeof line, "Reading SN Entry %d/%d", i, size);
      sink_.OnStatusLine(line);
      SnTable::Entry& e = table->entries[i - 1];
      complete = cmd_.ReadSnEntry(i, e.serial.data(), table->serialLength, &e.age);
    }
    // A stop can end the loop with complete still true; without this check a half-filled table
    // would be published.
    complete = complete && !stop.stop_requested();
  }
  if (complete) {
    std::lock_guard guard(tables_mutex_);
    sn_table_ = table;
  }
  sn_done_ = true;  // a request made from the sink's call may start the next read
  if (!stop.stop_requested()) sink_.OnSnTableDone(complete);
}

bool ZvlParamTransfer::ClearSnTable() { return cmd_.NlCommand2(); }

std::shared_ptr<const SnTable> ZvlParamTransfer::CurrentSnTable() const {
  std::lock_guard guard(tables_mutex_);
  return sn_table_;
}

bool ZvlParamTransfer::RequestNnd() {
  return StartService(nnd_thread_, nnd_done_, [this](std::stop_token) { ReadNnd(); }, "zvl-nnd");
}

// Works on a copy so that tables_mutex_ is not held during the command; without a reply the old
// record stays. It does not watch for a stop and reports its outcome even then.
void ZvlParamTransfer::ReadNnd() {
  NndRecord record;
  {
    std::lock_guard guard(tables_mutex_);
    record = nnd_;
  }
  const bool replied = cmd_.ReadNnd(record.data(), static_cast<uint8_t>(record.size()));
  if (replied) {
    std::lock_guard guard(tables_mutex_);
    nnd_ = record;
  }
  nnd_done_ = true;  // a request made from the sink's call may start the next read
  if (replied) {
    sink_.OnNndDone();
  } else {
    sink_.OnStatusLine("Can't Get NND");
  }
}

bool ZvlParamTransfer::ClearNnd() {
  if (cmd_.ClearNndTable()) return true;
  sink_.OnStatusLine("Can't Clear NND Table");
  return false;
}

NndRecord ZvlParamTransfer::CurrentNnd() const {
  std::lock_guard guard(tables_mutex_);
  return nnd_;
}
