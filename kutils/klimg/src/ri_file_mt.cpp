/*
 * Reads and writes raw image files with the channel blocks spread over worker threads. When
 * reading, the calling thread walks the tags, copies each wanted channel payload into a slot and
 * submits it, and a worker decodes the slot and delivers it to the callback; other tags wait for
 * the queued blocks and are then parsed on the calling thread. When writing, each worker
 * compresses a channel into its own memory stream and takes lock_ to append the result to the
 * file. Both directions keep the first failure in firstError_, also under lock_, and hand over to
 * the serial RIFile code when there are fewer than two threads.
 */
#include <algorithm>
#include <limits>
#include <mutex>

#include "kutils/klimg/ri_file.h"
#include "kutils/reporting/progress_callback.h"
#include "kutils/threads/thread_manager.h"
#include "ri_file_io.h"

using KUtils::ErrorCode;
using klimg::wrapped;

namespace {

using klimg::kChannelBlockBytes;
using klimg::kMaxInflateRatio;

// Job results; 0 is success.
constexpr int32_t kJobStopped = -101;
// Unlike kJobStopped, this code and the two below do not end the tag loop in ParseFile(); their
// error is returned after the last wait.
constexpr int32_t kJobReadFailed = -102;
constexpr int32_t kJobShort = -103;
constexpr int32_t kJobRefused = -105;

const char* jobMessage(int32_t code) {
  switch (code) {
    case kJobStopped:
      return "parseTag() requested stop processing";
    case kJobReadFailed:
      return "Error reading channel data";
    case kJobShort:
      return "Channel data shorter than its block";
    default:
      return "setImageData() failed";
  }
}

}  // namespace

// A thread count of zero or less selects the library default. A manager passed in stays the
// caller's and must outlive this object; a null one is replaced by a manager owned here.
RIFileMT::RIFileMT(KUtils::ThreadManager* manager, int32_t threads)
    : threads_(threads > 0 ? threads : KUtils::getDefaultNumThreads()), manager_(manager) {
  if (!manager_) {
    ownedManager_.reset(KUtils::newThreadManager());
    manager_ = ownedManager_.get();
  }
  queue_.setThreadManager(manager_);
}

RIFileMT::~RIFileMT() {
  queue_.stop();
  // The queue's workers are gone; the owned manager may go too.
}

// Workers call this concurrently, and just the first error is kept; later ones are dropped, since
// they are often consequences of the first.
void RIFileMT::recordError(ErrorCode error) {
  KUtils::CriticalSectionGuard guard(lock_);
  if (!firstError_) firstError_ = std::move(error);
}

bool RIFileMT::hasError() {
  KUtils::CriticalSectionGuard guard(lock_);
  return static_cast<bool>(firstError_);
}

// Runs on a worker for a slot that ParseFile() has filled. It reads the slot's copy of the payload
// and never stream_, which the calling thread goes on reading meanwhile.
int32_t RIFileMT::JobProcImpl::execute(int32_t, int32_t slotIndex, void*) {
  RIFileMT& o = owner_;
  ReadSlot& slot = *o.readSlots_[static_cast<size_t>(slotIndex)];
  const klimg::TagHeader& h = slot.header;
  int32_t code = 0;
  // The callback is called without lock_, so a receiver must cope with parseTag() and
  // setImageData() running for several blocks at once and finishing out of file order.
  const int32_t answer = o.callback_->parseTag(h);
  // 0 stops the whole parse; 2 and -1 leave this block undelivered and still count as success.
  if (answer == 0) {
    code = kJobStopped;
  } else if (answer != 2 && answer != -1) {
    const int32_t e = klimg::tagElementSize(h.type);
    // Checked when the slot was filled.
    const auto count = static_cast<int32_t>(klimg::elementCount(h.p[3], h.p[4]));
    KUtils::MBVTable table;
    table.setup(count, e, kChannelBlockBytes, static_cast<int32_t>(std::max<uint32_t>(h.p[3], 1)));
    int32_t got = 0;
    ErrorCode error;
    const int64_t payload = int64_t{h.size} - klimg::kTagHeaderSize;
    if (o.compressed()) {
      PStream& z = slot.store.getZStream();
      error = z.Open();
      if (!error) error = table.read(z, 0, count, got);
    }
    // Uncompressed files, and blocks written raw into a compressed file
    // (which have exactly their raw size), are taken as stored.
    if (!o.compressed() || (error && payload == int64_t{count} * e)) {
      // The raw retry replaces the inflate error. With 100 elements of 4 bytes, a compressed
      // file's block is retried only if its payload is exactly 400 bytes; at 399 the inflate error
      // stands.
      PStream& m = slot.store.getMemoryStream();
      (void)m.Open();
      error = table.read(m, 0, count, got);
    }
    if (error) {
      // A read can also end early without an error, which is why the element count is compared
      // separately below.
      code = kJobReadFailed;
    } else if (got < count) {
      code = kJobShort;
    } else if (!o.callback_->setImageData(table, count, static_cast<int32_t>(h.p[7]), static_cast<int32_t>(h.p[1]),
                                          static_cast<int32_t>(h.p[2]), static_cast<int32_t>(h.p[3]),
                                          static_cast<int32_t>(h.p[4]), h.p[5], static_cast<int32_t>(h.p[6]))) {
      code = kJobRefused;
    }
  }
  if (code != 0) {
    int32_t none = 0;
    // The exchange succeeds only while jobError_ is still 0, so the first failing job sets the
    // code that the tag loop polls.
    o.jobError_.compare_exchange_strong(none, code);
    o.recordError(ErrorCode("RIFileMT::ParseFile", code, "%s", jobMessage(code)));
  }
  return code;
}

ErrorCode RIFileMT::ParseFile(RIFileCallback& callback, int32_t unused) {
  static constexpr const char* kWhere = "RIFileMT::ParseFile";
  // With one thread the queue would only add copying, so the serial parser does the work.
  if (threads_ < 2) return RIFile::ParseFile(callback, unused);
  if (!stream_ || !stream_->IsOpen()) return ErrorCode(kWhere, -106, "File not opened");
  // One slot more than there are workers lets this thread fill the next block while every worker
  // is busy. readSlots_ must have the same size, because slot numbers from the queue index it.
  queue_.start(threads_, threads_ + 1);
  if (queue_.workers() == 0) {
    queue_.stop();
    return RIFile::ParseFile(callback, unused);
  }
  const auto slots = static_cast<size_t>(threads_ + 1);
  // Slots survive between calls, so their memory streams are reused when the thread count is
  // unchanged.
  if (readSlots_.size() != slots) {
    readSlots_.clear();
    for (size_t i = 0; i < slots; ++i) readSlots_.push_back(std::make_unique<ReadSlot>());
  }
  // Must be set before the first submit, since jobs reach the receiver through this pointer.
  callback_ = &callback;
  {
    KUtils::CriticalSectionGuard guard(lock_);
    firstError_ = ErrorCode();
  }
  jobError_ = 0;

  ErrorCode result;
  bool submitted = false;
  (void)stream_->Seek(0);
  // From here on failures go into result instead of returning, so that every path passes the final
  // wait and stop of the queue.
  if ((result = stream_->ReadBuffer(&header_, sizeof header_))) {
    ErrorCode::addError(result, kWhere, -107, "Error reading raw image header");
  } else if (!header_.hasMagic()) {
    result = ErrorCode(kWhere, -108, "Raw image: unknown magic");
  }
  int64_t offset = klimg::kFileHeaderSize;
  while (!result && jobError_.load() != kJobStopped) {
    klimg::TagHeader header;
    if (ErrorCode error = stream_->ReadBuffer(&header, sizeof header)) {
      // A header read that fails at the end of the stream is the normal end of the file, so result
      // stays a success.
      if (!stream_->IsEOF()) result = wrapped(error, kWhere, -4, "Error reading raw image file");
      break;
    }
    if (header.size < klimg::kTagHeaderSize) {
      result = ErrorCode(kWhere, -4, "Error reading raw image file (incorect tag size %d)", static_cast<int32_t>(header.size));
      break;
    }
    // A tag's size counts its own header: a tag at 1000 with size 500 is followed by one at 1500.
    const int64_t next = offset + header.size;
    const int64_t payload = int64_t{header.size} - klimg::kTagHeaderSize;
    offset = next;
    if (klimg::isChannelTag(header.type) || header.type == klimg::kUncorrectedColor) {
      const bool uncorrected = callback.wantsUncorrectedColor();
      // A corrected colour block, marked by bit 0 of p[5], may have an uncorrected twin under its
      // own tag. The receiver's wish decides which of the two is delivered; the other is skipped
      // by seeking.
      if ((header.type == klimg::kChannel3F && (header.p[5] & 1) && uncorrected) ||
          (header.type == klimg::kUncorrectedColor && !uncorrected)) {
        if ((result = stream_->Seek(next))) break;
        continue;
      }
      // Retagged so that the element size and the receiver see an ordinary three-float block.
      if (header.type == klimg::kUncorrectedColor) header.type = klimg::kChannel3F;
      const int64_t count = klimg::elementCount(header.p[3], header.p[4]);
      const int64_t bytes = count * klimg::tagElementSize(header.type);
      // All sizes come from the file, so they are checked before a slot is filled. A compressed
      // payload of 100 bytes may claim at most 100 * 1032 + 64 = 103264 raw bytes; an uncompressed
      // one must hold all the bytes it claims.
      if (count < 0 || payload > stream_->GetSize() - stream_->GetPosition() ||
          (compressed() ? bytes > payload * kMaxInflateRatio + 64 : bytes > payload)) {
        result = ErrorCode("RIFile::ParseTag", -16, "Error reading channel data");
        break;
      }
      const int32_t slot = queue_.acquireSlot();
      ReadSlot& s = *readSlots_[static_cast<size_t>(slot)];
      PStream& memory = s.store.getMemoryStream();
      (void)memory.Open();
      int64_t stored = 0;
      // Copying the payload here keeps stream_ on one thread and leaves it at the next tag, so
      // this branch needs no seek.
      result = s.store.readFrom(*stream_, payload, stored);
      if (!result && stored != payload) {
        result = ErrorCode(kWhere, -1, "Reading compressed data: expected %u bytes, got %lld", static_cast<uint32_t>(payload),
                           static_cast<long long>(stored));
      }
      if (result) {
        // A slot that is not submitted has to be given back by hand.
        queue_.releaseSlot(slot);
        break;
      }
      // The header must be in the slot before the submit, because the worker may start at once.
      s.header = header;
      queue_.submit(group_, slot, nullptr);
      submitted = true;
      continue;
    }
    // Blocks queued so far are finished first, so the receiver gets this tag after the channels
    // that precede it in the file and not in the middle of them.
    if (submitted) {
      queue_.wait(group_);
      submitted = false;
    }
    if ((result = ParseTag(header, callback, "RIFile::ParseTag"))) break;
    // ParseTag() may have read all, part or none of the payload, so the position is set afresh.
    if (header.size > klimg::kTagHeaderSize && (result = stream_->Seek(next))) {
      result = wrapped(result, kWhere, -5, "Seek error in raw image file");
    }
  }
  // Needed after errors too: running jobs still use the slots and callback_, which is cleared
  // below.
  queue_.wait(group_);
  queue_.stop();
  // An error of the tag loop wins over one recorded by a job.
  if (!result) {
    KUtils::CriticalSectionGuard guard(lock_);
    result = std::move(firstError_);
    firstError_ = ErrorCode();
  }
  callback_ = nullptr;
  return result;
}

ErrorCode RIFileMT::WTRegionMT(const KUtils::KLRegionData* region, int32_t ignored, uint32_t flags, int32_t value,
                               KUtils::ProgressCallback* progress) {
  static constexpr const char* kWhere = "RIFileMT::WTRegionMT";
  // Only compression is worth spreading out; uncompressed files take the serial path.
  if (threads_ < 2 || !compressed()) return WTRegion(region, ignored, flags, value, progress);
  if (!region) return ErrorCode(kWhere, -1, "No region data specified");
  region_ = region;
  regionFlags_ = baseFlags(*region, flags, alphaChannel_);
  regionValue_ = value;
  // One stream per worker, indexed by thread number, so compressing needs no lock.
  if (writeStreams_.size() != static_cast<size_t>(threads_)) {
    writeStreams_.clear();
    for (int32_t i = 0; i < threads_; ++i) writeStreams_.push_back(std::make_unique<ZMemStream>());
  }
  jobs_.clear();
  for (int32_t i = 0; i < region->channelCount(); ++i) {
    const KUtils::RegionChannel& channel = region->channel(i);
    if (channel.storage && !(channel.flags & 0x200)) {
      jobs_.push_back(RegionJob{&channel});
    } else if (channel.flags & 0x20000) {
      // An empty job writes nothing but takes up an index. If the second of three channels is such
      // a place holder, the third is written with index 2; if that channel had no 0x20000 flag,
      // the third would get index 1.
      jobs_.push_back(RegionJob{});
    }
  }
  if (progress) {
    progress->setSteps(static_cast<int32_t>(jobs_.size()));
    progress->setProgress(0);
  }
  const bool correcting = (flags & 1) && corrections_.array && corrections_.count > 0;
  if (correcting) {
    for (int32_t i = 0; i < corrections_.count; ++i) {
      // begin() runs once here before the workers start, and the matching end() follows after they
      // are done, also when writing failed.
      if (KUtils::ColCor* c = corrections_.array[i]) c->begin(1, 1, region->colorCorrectionContext);
    }
  }
  {
    KUtils::CriticalSectionGuard guard(lock_);
    firstError_ = ErrorCode();
  }
  KUtils::runMultiThreaded(this, manager_, static_cast<int32_t>(jobs_.size()), threads_, progress, progress ? 1 : 0);
  ErrorCode result;
  {
    KUtils::CriticalSectionGuard guard(lock_);
    result = std::move(firstError_);
    firstError_ = ErrorCode();
  }
  // A write error closes the file and outranks an abort; an abort alone leaves the file open with
  // the channels written so far.
  if (result) {
    (void)Close();
    result = wrapped(result, kWhere, -1, "Error writing channel buffer.");
  } else if (progress && progress->getAbortCode() != 0) {
    result = ErrorCode(kWhere, -1, "Saving file was aborted. File partially saved.");
  }
  if (correcting) {
    for (int32_t i = 0; i < corrections_.count; ++i) {
      if (KUtils::ColCor* c = corrections_.array[i]) c->end(1);
    }
  }
  return result;
}

void RIFileMT::processItem(int32_t item, std::atomic<int32_t>*, uint32_t threadIndex, int32_t) {
  const RegionJob& job = jobs_[static_cast<size_t>(item)];
  // After the first error the remaining items fall through here, so the run ends quickly.
  if (!job.channel || hasError()) return;
  if (threadIndex >= writeStreams_.size()) {
    recordError(ErrorCode("RIFileMT::WTChanMT", -1, "No compressed stream for worker %u", threadIndex));
    return;
  }
  const uint32_t flags = blockFlags(*region_, *job.channel, regionFlags_);
  if (ErrorCode error = WTChanMT(static_cast<int32_t>(threadIndex), *job.channel, item, flags)) recordError(std::move(error));
}

ErrorCode RIFileMT::WTChanMT(int32_t worker, const KUtils::RegionChannel& channel, int32_t index, uint32_t flags) {
  static constexpr const char* kWhere = "RIFileMT::WTChanMT";
  KUtils::RegionRect rect;
  region_->getRect(rect);
  // An uncompressed block goes straight to the file, so the lock covers the whole write.
  if (!compressed()) {
    KUtils::CriticalSectionGuard guard(lock_);
    return WTChan(channel, index, rect.x0, rect.y0, rect.width, rect.height, region_->colorCorrectionContext, flags,
                  regionValue_, alphaChannel_);
  }
  if (!stream_) return ErrorCode(kWhere, -1, "No file stream");
  if (!channel.storage) return ErrorCode(kWhere, -1, "No buffer channel.");
  const uint32_t tag = klimg::channelTag(channel.type);
  if (tag == 0) return ErrorCode(kWhere, -1, "Unknown channel type: Id: %d", channel.type);
  // Computed in 64 bits, since width times height times element size can exceed 32 bits.
  const int64_t bytes = int64_t{rect.width} * rect.height * klimg::elementSize(channel.type);
  if (rect.width < 0 || rect.height < 0 || int64_t{rect.width} * rect.height > channel.storage->capacity()) {
    return ErrorCode(kWhere, -1, "Channel block of %i x %i does not fit its buffer", rect.width, rect.height);
  }
  const bool active = correctionsActive(channel);
  // Without active corrections the low four bits go, and bit 0x80 then drops 0x30: 0xB1 becomes
  // 0xB0 and then 0x80.
  if (!active) flags &= ~0xFu;
  if (flags & 0x80) flags &= ~0x30u;
  ZMemStream& store = *writeStreams_[static_cast<size_t>(worker)];
  // A corrected type 2 channel is written twice, first as corrected and then as kUncorrectedColor
  // with the low flag bits cleared. These are the twins from which the reader picks one.
  const int passes = (channel.type == 2 && active && (flags & 1)) ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const uint32_t passTag = pass == 0 ? tag : klimg::kUncorrectedColor;
    const uint32_t passFlags = pass == 0 ? flags : flags & ~0xFu;
    const auto tagNo = static_cast<int32_t>(passTag);
    PStream& z = store.getZStream();
    ErrorCode result;
    if (ErrorCode error = z.Open()) {
      ErrorCode::wrap(result, error, kWhere, -3, "Failed to open compressed stream for tag %i", tagNo);
      return result;
    }
    int64_t written = 0;
    if (ErrorCode error = writeChannelBuffer(channel, rect.x0, rect.y0, rect.width, rect.height, passFlags, z, written,
                                             alphaChannel_)) {
      ErrorCode::wrap(result, error, kWhere, -2, "Error writing data into compressed memory stream for tag %i", tagNo);
      return result;
    }
    if (written != bytes) {
      return ErrorCode(kWhere, -1, "Could not write %i bytes (only %i written) for tag %i", static_cast<int32_t>(bytes),
                       static_cast<int32_t>(written), tagNo);
    }
    // Closing ends the compressed data; the size taken below would be too small before that.
    if ((result = z.Close())) return result;
    PStream& memory = store.getMemoryStream();
    if (ErrorCode error = memory.Open()) {
      ErrorCode::wrap(result, error, kWhere, -4, "Failed to open compressed memory stream for tag %i", tagNo);
      return result;
    }
    const int64_t size = memory.GetSize();
    // The tag's 32-bit size field covers header and payload together, so the payload limit is
    // lower by the header size.
    if (size > UINT32_MAX - klimg::kTagHeaderSize) {
      return ErrorCode(kWhere, -2, "Compressed data is more than %i bytes (%lld) for tag %i", -1,
                       static_cast<long long>(size), tagNo);
    }
    // The order is the file layout that the readers rely on: p[1] to p[4] are the rectangle, p[5]
    // the flags, p[6] the value and p[7] the channel index.
    const uint32_t p[8] = {static_cast<uint32_t>(channel.type), static_cast<uint32_t>(rect.x0),
                           static_cast<uint32_t>(rect.y0), static_cast<uint32_t>(rect.width),
                           static_cast<uint32_t>(rect.height), passFlags, static_cast<uint32_t>(regionValue_),
                           static_cast<uint32_t>(index)};
    {
      // Header and payload stay adjacent in the file.
      KUtils::CriticalSectionGuard guard(lock_);
      if (ErrorCode error = WriteTagHeader(passTag, static_cast<uint32_t>(size), p)) {
        ErrorCode::wrap(result, error, kWhere, -1, "Error writing tag header for tag %i.", tagNo);
        return result;
      }
      int64_t copied = 0;
      result = store.writeTo(*stream_, 2147483647, copied);
      if (!result && copied != size) {
        result = ErrorCode(kWhere, -1, "Written %lld bytes, expected %lu for tag %i", static_cast<long long>(copied),
                           static_cast<unsigned long>(size), tagNo);
      }
      if (result) {
        ErrorCode::addError(result, kWhere, -1, "Error writing data buffer for tag %i", tagNo);
        return result;
      }
    }
    (void)memory.Close();
  }
  return {};
}
