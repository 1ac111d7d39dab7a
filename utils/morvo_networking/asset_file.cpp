/*
 * Stores an asset as fixed-size blocks, either arriving in arbitrary order or read from a finished
 * file. A path is set first, then openExisting or writeNew opens the file and fixes the block
 * geometry, and after that readBlock and writeBlock move the data until close. Incoming blocks go
 * to a temporary file beside the target, and the write that fills the last gap moves it into place
 * and turns the same object into a read-only one. The state lives in m_flags, with m_present and
 * m_missing counting blocks and m_position mirroring the descriptor's offset. Ref objects share
 * the file by count, and the release that brings the count to 0 closes and deletes it.
 */
#include "morvo_networking/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <kutils/files/file_utils.h>
#include <kutils/files/path_text.h>

#include "morvo_networking/err.h"
#include "morvo_networking_private/asset_file_impl.h"
#include "morvo_networking_private/unit_error.h"

namespace Morvo::Networking {

namespace {

constexpr char kErrorUnit[] = "asset_file";
constexpr char kInProgressSuffix[] = ".in-progress.tmp";

// Stamps are Unix seconds read as a signed 32-bit value and widened.
int64_t stampOf(int64_t seconds) { return static_cast<int32_t>(seconds); }

// A name that stays inside the folder it is joined to: relative, and
// without ".." components, drives or streams.
bool isConfined(std::string_view name) {
  if (name.empty() || KUtils::isPathSeparator(name.front())) return false;
  // Becomes true once a real component is seen, so names such as "." or "./." that only denote the
  // base folder itself are refused.
  bool any = false;
  while (!name.empty()) {
    size_t end = 0;
    while (end < name.size() && !KUtils::isPathSeparator(name[end])) ++end;
    const std::string_view part = name.substr(0, end);
    // Skips the component and the separator after it. The last component has no separator, and the
    // min keeps remove_prefix from running past the end.
    name.remove_prefix(std::min(end + 1, name.size()));
    if (part == ".." || part.find(':') != std::string_view::npos) return false;
    any = any || (!part.empty() && part != ".");
  }
  return any;
}

std::string native(const char* path) { return KUtils::toNativePath(path); }

// Whether a path below its base leads through a symbolic link: the path is
// confined to the base by its text, and a link inside the base must not
// lead it elsewhere. Components that do not exist yet end the walk.
bool leadsThroughLink(const AssetFileImpl& file) {
  // A path set by setSimplePath has no specific part, so there is nothing below the base to check
  // and links in it are followed.
  const char* specific = file.m_specificPath.ptr();
  if (!specific || !*specific) return false;
  const std::string full = native(file.m_fullPath.ptr());
  const std::string base = native(file.m_basePath.ptr());
  // A full path that does not start with the base text cannot be walked from the base, so it is
  // reported as if it led through a link and the callers refuse it.
  if (full.compare(0, base.size(), base) != 0) return true;
  // Tests ever longer prefixes, the last component included. With base "/data" and full path
  // "/data/a/b" it examines "/data/a" and then "/data/a/b". Links within the base itself are not
  // examined.
  for (size_t at = base.size(); at < full.size();) {
    const size_t next = full.find('/', at + 1);
    const std::string prefix = full.substr(0, next);
    at = next == std::string::npos ? full.size() : next;
    // Doubled or trailing separators give a prefix that ends in '/'. For such a path lstat would
    // follow a link instead of reporting it, and the same component was already tested without the
    // slash.
    if (prefix.size() <= base.size() || prefix.back() == '/') continue;
    struct stat info {};
    if (::lstat(prefix.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) return true;
  }
  return false;
}

// ".<process>-<transfer>.in-progress.tmp": unique among the transfers of
// this process and of others writing into the same folder.
std::string temporarySuffix() {
  static std::atomic<uint64_t> transfers{0};
  return "." + std::to_string(::getpid()) + "-" + std::to_string(++transfers) + kInProgressSuffix;
}

}  // namespace

// Splits size bytes into blocks, the last of which may be shorter. With a block size of 1024, 2500
// bytes give 3 blocks with 452 bytes in the last, and 2048 bytes give 2 full ones. A size of 0
// gives no blocks. The arithmetic is done in 64 bits so that the limit checks see the real values
// before they are narrowed.
std::optional<BlockGeometry> computeBlockGeometry(uint32_t requestedBlockSize, uint64_t size) {
  uint64_t blockSize = std::max<uint32_t>(requestedBlockSize, 8);
  if (blockSize % 8 != 0) blockSize = blockSize / 8 * 9;
  // getBlockSize and getLastBlockSize return kNotOpen for a closed file, so a real block size must
  // stay below it.
  if (blockSize >= AssetFile::kNotOpen) return std::nullopt;
  const uint64_t count = size == 0 ? 0 : (size - 1) / blockSize + 1;
  if (count >= AssetFile::kNotOpen) return std::nullopt;
  const uint64_t last = size % blockSize;
  return BlockGeometry{static_cast<uint32_t>(blockSize), static_cast<uint32_t>(count),
                       static_cast<uint32_t>(last == 0 ? blockSize : last)};
}

// Maps an asset name to a path under base, or to an empty string if the name is not confined. One
// leading separator is dropped, so "/a/b" becomes "a/b", while "//a" still starts with a separator
// and is refused. A leading ':' is dropped along with the character after it, and ".tmp" is
// appended, so ":xfoo" becomes "foo.tmp".
KUtils::CharString joinAssetPath(const KUtils::CharString& base, const KUtils::CharString& specific) {
  std::string_view name(specific.ptr() ? specific.ptr() : "");
  std::string suffix;
  if (!name.empty() && KUtils::isPathSeparator(name.front())) {
    name.remove_prefix(1);
  } else if (!name.empty() && name.front() == ':') {
    name.remove_prefix(std::min<size_t>(2, name.size()));
    suffix = ".tmp";
  }
  // The check runs after the prefix is stripped, because a ':' left in a component would be
  // refused and stripping can expose another leading separator.
  if (!isConfined(name)) return {};
  return KUtils::joinPath(base.ptr(), (std::string(name) + suffix).c_str());
}

bool deleteFileIfPresent(const char* path) { return path && !KUtils::deleteFile(path); }

// --- FileStatInfo

mgbool FileStatInfo::getFromFile(const char* path) {
  KUtils::FileStat st;
  if (!path || KUtils::getFileStat(path, st) != 0) {
    *this = FileStatInfo();
    return false;
  }
  size = static_cast<uint64_t>(st.size);
  stamp = stampOf(st.modificationTime);
  return true;
}

// Asks the descriptor and not the path, so the result describes the file that was actually opened
// even if the name has since been given to another one.
mgbool FileStatInfo::getFromOpenFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *this = FileStatInfo();
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  stamp = stampOf(st.st_mtim.tv_sec);
  return true;
}

mgbool FileStatInfo::updateFileModTime(const char* path, bool /*alsoCreationTime*/) const {
  if (stamp == kUnknownStamp || !path) return false;
  // The access time is left as it is, and only the modification time is set, with whole seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(stamp), 0}};
  return ::utimensat(AT_FDCWD, native(path).c_str(), times, 0) == 0;
}

// --- FileHandleRAII

mgbool FileHandleRAII::create(Err& err, mgbool newOnly, const char* path) {
  if (err.hasError()) return false;
  close();
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (newOnly ? O_EXCL : 0);
  m_fd = ::open(native(path).c_str(), flags, 0666);
  if (m_fd < 0) return UNIT_ERR(err, ErrFile, "Failed to create %s (error %d)", path, errno);
  return true;
}

mgbool FileHandleRAII::openExisting(Err& err, const char* path, mgbool readOnly) {
  if (err.hasError()) return false;
  close();
  m_fd = ::open(native(path).c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (m_fd < 0) return UNIT_ERR(err, ErrFile, "Failed to open %s (error %d)", path, errno);
  return true;
}

// Loops until n bytes are read, since one read may return fewer. Reaching the end of the file
// still counts as success: asking for 100 bytes with 60 left returns true with *got set to 60.
// Callers that need the full length must compare it themselves, as readBlock does.
mgbool FileHandleRAII::read(void* buffer, uint64_t n, uint64_t* got) {
  uint64_t done = 0;
  bool ok = m_fd >= 0;
  while (ok && done < n) {
    const ssize_t r = ::read(m_fd, static_cast<char*>(buffer) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    done += static_cast<uint64_t>(r);
  }
  if (got) *got = done;
  return ok;
}

mgbool FileHandleRAII::write(const void* data, uint64_t n) {
  uint64_t done = 0;
  while (m_fd >= 0 && done < n) {
    const ssize_t w = ::write(m_fd, static_cast<const char*>(data) + done, n - done);
    // A signal that interrupts the call before it transfers data is not a failure, so the same
    // range is tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<uint64_t>(w);
  }
  return m_fd >= 0 && done == n;
}

mgbool FileHandleRAII::seek(uint64_t position) {
  return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

// Leaves the descriptor's offset at position as well, so the next write continues from the new end
// of the file.
mgbool FileHandleRAII::truncateAt(uint64_t position) {
  return seek(position) && ::ftruncate(m_fd, static_cast<off_t>(position)) == 0;
}

mgbool FileHandleRAII::getFileLength(uint64_t* length) {
  struct stat st;
  if (m_fd < 0 || !length || ::fstat(m_fd, &st) != 0) return false;
  *length = static_cast<uint64_t>(st.st_size);
  return true;
}

// Arms deletion of path for the next close(). A null or empty path disarms it, which writeBlock
// does before it moves a finished file into place.
void FileHandleRAII::setAutoDeleteOnClose(const char* path) {
  m_autoDelete = path && *path ? KUtils::CharString(path) : KUtils::CharString();
}

void FileHandleRAII::moveAssign(FileHandleRAII* other) {
  // Without this check a move onto itself would close the descriptor and then drop it.
  if (other == this) return;
  close();
  m_fd = other->m_fd;
  m_autoDelete.moveAssign(other->m_autoDelete);
  other->m_fd = -1;
}

void FileHandleRAII::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  // Runs even when no descriptor was open, so an armed path is deleted by the next close() in any
  // case. Clearing it afterwards keeps a later close() from deleting a new file of that name.
  if (m_autoDelete.ptr()) deleteFileIfPresent(m_autoDelete.ptr());
  m_autoDelete.clear();
}

// --- AssetFile::Ref

AssetFile::Ref::Ref(const Ref& other) : m_file(other.m_file) {
  if (m_file) m_file->addRefCount(1);
}

AssetFile::Ref& AssetFile::Ref::operator=(const Ref& other) {
  if (other.m_file) other.m_file->addRefCount(1);
  reset();
  m_file = other.m_file;
  return *this;
}

AssetFile::Ref& AssetFile::Ref::operator=(Ref&& other) noexcept {
  if (this != &other) {
    // The file held so far is released first. The other reference's count then passes over
    // unchanged, which is why other is emptied without a release.
    reset();
    m_file = other.m_file;
    other.m_file = nullptr;
  }
  return *this;
}

void AssetFile::Ref::reset() {
  AssetFile* file = m_file;
  // Emptied before the release, because the release may delete the file and the Ref must not be
  // left pointing at it.
  m_file = nullptr;
  if (file) file->addRefCount(-1);
}

// Takes over a count that the caller already holds. Nothing is added here, so the caller must not
// release that count itself.
AssetFile::Ref AssetFile::Ref::adopt(AssetFile* file) {
  Ref ref;
  ref.m_file = file;
  return ref;
}

// --- AssetFileImpl

void AssetFileImpl::applyGeometry(const BlockGeometry& geometry) {
  m_blockSize = geometry.blockSize;
  m_blockCount = geometry.blockCount;
  m_lastBlockSize = geometry.lastBlockSize;
}

// Expects an index below m_blockCount, which readBlock and writeBlock check beforehand. With 3
// blocks only index 2 gets m_lastBlockSize.
uint32_t AssetFileImpl::blockLength(uint32_t index) const {
  return index + 1 == m_blockCount ? m_lastBlockSize : m_blockSize;
}

// Needs the geometry to be set, since the list is sized from m_blockCount. A second call keeps the
// marks already made. An empty m_delivered pointer means that delivery is not tracked or that
// tracking has ended.
void AssetFileImpl::trackDeliveredBlocks() {
  Guard guard(*this);
  if (!m_delivered) m_delivered = std::make_unique<std::vector<bool>>(m_blockCount, false);
}

void AssetFileImpl::markBlocksDelivered(uint32_t first, uint32_t count) {
  Guard guard(*this);
  if (!m_delivered) return;
  std::vector<bool>& delivered = *m_delivered;
  // The sum is formed in 64 bits, so a large count cannot wrap around, and the range is then cut
  // to the blocks that exist.
  const uint64_t end = std::min<uint64_t>(uint64_t{first} + count, delivered.size());
  // Only blocks that were written count as delivered.
  const bool whole = (m_flags & Complete) || m_missing == 0;
  for (uint64_t i = first; i < end; ++i)
    if (whole || (i < m_present.size() && m_present[i])) delivered[i] = true;
  // Once the last mark is set the list is dropped, and allDataBlocksDelivered then answers from
  // the Complete flag.
  if (std::find(delivered.begin(), delivered.end(), false) == delivered.end()) m_delivered.reset();
}

// --- AssetFile

AssetFile::~AssetFile() = default;

AssetFile::Ref AssetFile::New() { return Ref::adopt(new AssetFileImpl(nullptr, nullptr)); }

// Stores nothing until the lengths and the joined path have been accepted, so a refused call
// leaves the earlier paths in place.
mgbool AssetFile::setPath(const KUtils::CharString& base, const KUtils::CharString& specific) {
  AssetFileImpl* self = AssetFileImpl::of(this);
  if (base.length() == 0 || specific.length() == 0 || specific.length() > kMaxSpecificPath) return false;
  KUtils::CharString full = joinAssetPath(base, specific);
  if (full.length() == 0) return false;
  self->m_basePath = base;
  self->m_specificPath = specific;
  self->m_fullPath = std::move(full);
  return true;
}

mgbool AssetFile::setSimplePath(const KUtils::CharString& path) {
  AssetFileImpl* self = AssetFileImpl::of(this);
  if (path.length() == 0) return false;
  self->m_basePath = path;
  self->m_fullPath = path;
  self->m_specificPath.clear();
  return true;
}

const char* AssetFile::getBasePath() const { return AssetFileImpl::of(this)->m_basePath.ptr(); }

const char* AssetFile::getSpecificPath() const { return AssetFileImpl::of(this)->m_specificPath.ptr(); }

// Gives the temporary name while blocks are arriving and the final one afterwards. The pointer
// refers to the object's own string, so it must not be kept across a writeBlock or close that may
// change the path.
const char* AssetFile::getCurrentAbsolutePath() const {
  const AssetFileImpl* self = AssetFileImpl::of(this);
  return (self->m_flags & AssetFileImpl::UnderTemporaryPath) ? self->m_temporaryPath.ptr() : self->m_fullPath.ptr();
}

uint32_t AssetFile::getBlockSize() const {
  const AssetFileImpl* self = AssetFileImpl::of(this);
  return self->isOpen() ? self->m_blockSize : kNotOpen;
}

uint32_t AssetFile::getLastBlockSize() const {
  const AssetFileImpl* self = AssetFileImpl::of(this);
  return self->isOpen() ? self->m_lastBlockSize : kNotOpen;
}

// blockSize is both input and output: it carries the requested size in and the size in effect out.
// If the file is already open, nothing is reopened and the caller gets the existing block size,
// provided the access mode fits. During receiving only read-only access is granted, and readBlock
// then serves just the blocks that have arrived.
mgbool AssetFile::openExisting(Err& err, uint32_t& blockSize, uint32_t option) {
  if (err.hasError()) return false;
  AssetFileImpl* self = AssetFileImpl::of(this);
  AssetFileImpl::Guard guard(*self);
  // A file whose receiving was closed has forgotten its full path; it is not
  // opened against a path relative to the working folder.
  if (self->m_basePath.length() == 0 || self->m_fullPath.length() == 0 || blockSize == 0)
    return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  const bool readOnly = (option & 3) != Open_ReadWrite;
  if (self->m_flags & AssetFileImpl::OpenForReading) {
    const bool isReadOnly = (self->m_flags & AssetFileImpl::ReadOnly) != 0;
    if (!(option & Open_AnyReadMode) && isReadOnly != readOnly) return UNIT_ERR(err, ErrWrongState, nullptr);
    blockSize = self->m_blockSize;
    return true;
  }
  if (self->m_flags & AssetFileImpl::OpenForReceiving) {
    if (!readOnly) return UNIT_ERR(err, ErrWrongState, nullptr);
    blockSize = self->m_blockSize;
    return true;
  }
  // The handle's openExisting follows links, so this walk is what refuses a link inside the base.
  if (leadsThroughLink(*self))
    return UNIT_ERR(err, ErrInvalidArgument, "%s leads through a symbolic link", self->m_specificPath.ptr());
  if (!self->m_handle.openExisting(err, self->m_fullPath.ptr(), readOnly)) {
    self->m_handle.close();
    return false;
  }
  FileStatInfo stat;
  if (!stat.getFromOpenFile(self->m_handle.fd())) {
    self->m_handle.close();
    return false;
  }
  const std::optional<BlockGeometry> geometry = computeBlockGeometry(blockSize, stat.size);
  if (!geometry) {
    self->m_handle.close();
    return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  }
  self->m_stat = stat;
  self->applyGeometry(*geometry);
  blockSize = geometry->blockSize;
  self->m_temporaryPath.clear();
  self->m_position = 0;
  self->m_flags |= AssetFileImpl::OpenForReading | AssetFileImpl::PositionValid;
  if (readOnly) self->m_flags |= AssetFileImpl::ReadOnly | AssetFileImpl::Complete;
  // m_present is not filled for a file opened this way. Zero missing blocks stands for all of them
  // being there.
  self->m_missing = 0;
  return true;
}

// Starts receiving a file of the announced size, or keeps the one on disk if the option asks for
// that and its stamp and size match. An asset of size 0 has no blocks, so no writeBlock call can
// finish it and close() moves the empty file into place.
mgbool AssetFile::writeNew(Err& err, uint32_t& blockSize, const FileStatInfo& stat, uint32_t option) {
  if (err.hasError()) return false;
  AssetFileImpl* self = AssetFileImpl::of(this);
  AssetFileImpl::Guard guard(*self);
  const bool knownOption = option == Option_CreateOrTruncate || option == Option_CreateNew ||
                           option == Option_OpenOrTruncateOnFileinfoMismatch;
  if (self->m_basePath.length() == 0 || self->m_fullPath.length() == 0 || blockSize == 0 ||
      stat.size == FileStatInfo::kUnknownSize || !knownOption)
    return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  const bool keepMatching = option == Option_OpenOrTruncateOnFileinfoMismatch;
  if (keepMatching && stat.stamp == FileStatInfo::kUnknownStamp)
    return UNIT_ERR(err, ErrInvalidArgument, "Option_OpenOrTruncateOnFileinfoMismatch requires a valid modification stamp");
  if (self->m_flags & AssetFileImpl::OpenForReading) {
    if (keepMatching && stat == self->m_stat) return true;
    if (keepMatching)
      return UNIT_ERR(err, ErrWrongState, "%s already open for reading and does not match requested stamp/size",
                      self->m_specificPath.ptr());
    return UNIT_ERR(err, ErrWrongState, "%s already open for reading, cannot truncate", self->m_specificPath.ptr());
  }
  if (self->m_flags & AssetFileImpl::OpenForReceiving) return UNIT_ERR(err, ErrWrongState, "writeNew() already called");
  const std::optional<BlockGeometry> geometry = computeBlockGeometry(blockSize, stat.size);
  if (!geometry) return UNIT_ERR(err, ErrInvalidArgument, nullptr);
  if (leadsThroughLink(*self))
    return UNIT_ERR(err, ErrInvalidArgument, "%s leads through a symbolic link", self->m_specificPath.ptr());

  if (keepMatching) {
    // A separate Err collects the failure of this attempt. A missing file is normal here, and an
    // error left in err would make create() below give up at once.
    Err probe;
    FileStatInfo existing;
    if (self->m_handle.openExisting(probe, self->m_fullPath.ptr(), true) &&
        existing.getFromOpenFile(self->m_handle.fd()) && existing == stat) {
      const std::optional<BlockGeometry> kept = computeBlockGeometry(blockSize, existing.size);
      self->m_stat = existing;
      self->applyGeometry(*kept);
      blockSize = kept->blockSize;
      self->m_temporaryPath.clear();
      self->m_position = 0;
      self->m_flags |= AssetFileImpl::OpenForReading | AssetFileImpl::PositionValid | AssetFileImpl::ReadOnly |
                       AssetFileImpl::Complete;
      self->m_missing = 0;
      return true;
    }
    self->m_handle.close();
  }

  // The final file stays until the transfer completes; each transfer
  // writes under a name of its own.
  self->m_temporaryPath = KUtils::CharString::concat(self->m_fullPath, temporarySuffix().c_str());
  // The temporary name is the full path plus the suffix, so the file lies in the same folder as
  // the final one.
  if (!self->m_handle.create(err, option == Option_CreateNew, self->m_temporaryPath.ptr())) return false;
  self->m_stat = stat;
  self->applyGeometry(*geometry);
  blockSize = geometry->blockSize;
  self->m_flags |= AssetFileImpl::OpenForReceiving | AssetFileImpl::PositionValid | AssetFileImpl::UnderTemporaryPath;
  self->m_present.assign(geometry->blockCount, false);
  self->m_missing = geometry->blockCount;
  self->m_position = 0;
  // create() does not empty an existing file, so bytes left under the same name are cut off here.
  // Option_CreateNew needs no cut because it fails if the name exists.
  if (option != Option_CreateNew) self->m_handle.truncateAt(0);
  return true;
}

// Returns the number of bytes copied, or one of the Block_ codes. The buffer must have room for a
// whole block, or for the shorter length if it is the last one.
int AssetFile::readBlock(uint32_t index, void* buffer) {
  if (!buffer) return Block_BadIndex;
  AssetFileImpl* self = AssetFileImpl::of(this);
  AssetFileImpl::Guard guard(*self);
  if (!self->isOpen()) return Block_NotOpen;
  if (index >= self->m_blockCount) return Block_BadIndex;
  if ((self->m_flags & AssetFileImpl::OpenForReceiving) && !self->m_present[index]) return Block_NotReceived;
  const uint32_t length = self->blockLength(index);
  const uint64_t offset = uint64_t{index} * self->m_blockSize;
  if (self->m_inMemory) {
    if (self->m_memory.getLength() < offset + length) return Block_IOFailed;
    std::memcpy(buffer, static_cast<const char*>(self->m_memory.pullup(Buffer::kAll)) + offset, length);
    return static_cast<int>(length);
  }
  // Saves the seek for sequential access: with 1024-byte blocks, reading block 0 leaves m_position
  // at 1024, which is where block 1 starts. Reads and writes share the one descriptor, so both
  // must keep m_position up to date.
  const bool positioned = (self->m_flags & AssetFileImpl::PositionValid) && self->m_position == offset;
  uint64_t got = 0;
  if ((!positioned && !self->m_handle.seek(offset)) || !self->m_handle.read(buffer, length, &got) || got != length) {
    // After a failed or short read the real offset is unknown, so the next access is forced to
    // seek.
    self->m_flags &= ~AssetFileImpl::PositionValid;
    return Block_IOFailed;
  }
  self->m_position = offset + length;
  self->m_flags |= AssetFileImpl::PositionValid;
  return static_cast<int>(length);
}

// Returns 1 when the block is stored and 2 when it was the last one missing and the file is now
// complete, or a Block_ code on failure. After completion the file is read-only, so a late
// duplicate gets Block_NotOpen.
int AssetFile::writeBlock(uint32_t index, const void* data) {
  if (!data) return Block_BadIndex;
  AssetFileImpl* self = AssetFileImpl::of(this);
  AssetFileImpl::Guard guard(*self);
  const bool receiving = (self->m_flags & AssetFileImpl::OpenForReceiving) != 0;
  const bool writable = receiving || ((self->m_flags & AssetFileImpl::OpenForReading) &&
                                      !(self->m_flags & AssetFileImpl::ReadOnly));
  if (!writable) return Block_NotOpen;
  if (index >= self->m_blockCount) return Block_BadIndex;
  const uint32_t length = self->blockLength(index);
  const uint64_t offset = uint64_t{index} * self->m_blockSize;
  if (self->m_inMemory) {
    // Memory grows as blocks arrive, never to a size only announced.
    const uint64_t have = self->m_memory.getLength();
    if (have < offset + length) {
      // Fills the gap up to the end of this block. If block 2 of 1024 bytes comes first, 3072 zero
      // bytes are appended and the last 1024 are then overwritten. The zeros standing for blocks 0
      // and 1 are not handed out, since readBlock checks m_present while receiving.
      const std::vector<char> zeros(offset + length - have, 0);
      self->m_memory.append(zeros.data(), zeros.size());
    }
    std::memcpy(static_cast<char*>(self->m_memory.pullup(Buffer::kAll)) + offset, data, length);
  } else {
    const bool positioned = (self->m_flags & AssetFileImpl::PositionValid) && self->m_position == offset;
    if ((!positioned && !self->m_handle.seek(offset)) || !self->m_handle.write(data, length)) {
      self->m_flags |= AssetFileImpl::WriteFailed;
      self->m_flags &= ~AssetFileImpl::PositionValid;
      return Block_IOFailed;
    }
    self->m_flags |= AssetFileImpl::PositionValid;
  }
  self->m_position = offset + length;
  if (!receiving) {
    if (self->m_stat.size == FileStatInfo::kUnknownSize)
      self->m_handle.getFileLength(&self->m_stat.size);
    else
      self->m_stat.size = std::max(self->m_stat.size, self->m_position);
    return 1;
  }
  // A block that arrives twice is written again but counted once. Otherwise m_missing would reach
  // 0 while other blocks are still absent.
  if (!self->m_present[index]) {
    self->m_present[index] = true;
    --self->m_missing;
  }
  if (self->m_missing > 0) return 1;
  constexpr uint8_t kKept = AssetFileImpl::Ephemeral | AssetFileImpl::WriteFailed;
  constexpr uint8_t kDone = AssetFileImpl::OpenForReading | AssetFileImpl::ReadOnly | AssetFileImpl::Complete;
  if (!(self->m_flags & AssetFileImpl::Ephemeral)) {
    const char* full = self->m_fullPath.ptr();
    self->m_handle.setAutoDeleteOnClose(nullptr);
    self->m_handle.close();
    // The previous final file is removed only now, when no block is missing, so an unfinished
    // transfer leaves it untouched.
    deleteFileIfPresent(full);
    Err reopen;
    const bool moved = !KUtils::moveFile(self->m_temporaryPath.ptr(), full);
    if (!moved || (self->m_stat.stamp != FileStatInfo::kUnknownStamp && !self->m_stat.updateFileModTime(full, true)))
      return Block_FinishFailed;
    // The descriptor used for receiving was open for writing, so the file is opened again under
    // its final name for reading only.
    if (!self->m_handle.openExisting(reopen, full, true)) {
      self->m_handle.close();
      return Block_FinishFailed;
    }
    self->m_temporaryPath.clear();
  }
  // Drops OpenForReceiving and PositionValid among others. The reopened descriptor starts at 0
  // while m_position still points behind the last written block, so the next read has to seek.
  self->m_flags = static_cast<uint8_t>((self->m_flags & kKept) | kDone);
  return 2;
}

// Counts the unbroken run from block 0: with blocks 0, 1 and 3 present the result is 2. If
// delivered is requested but not tracked, the answer falls back to the blocks present.
uint32_t AssetFile::getNumPresentBlocksFromStart(mgbool delivered) {
  AssetFileImpl* self = AssetFileImpl::of(this);
  AssetFileImpl::Guard guard(*self);
  if (!self->isOpen()) return 0;
  auto leading = [](const std::vector<bool>& bits) {
    return static_cast<uint32_t>(std::find(bits.begin(), bits.end(), false) - bits.begin());
  };
  if (delivered && self->m_delivered) return leading(*self->m_delivered);
  if ((self->m_flags & AssetFileImpl::OpenForReading) || self->m_missing == 0) return self->m_blockCount;
  return leading(self->m_present);
}

mgbool AssetFile::allDataBlocksDelivered() {
  AssetFileImpl* self = AssetFileImpl::of(this);
  AssetFileImpl::Guard guard(*self);
  if (!self->m_delivered) return (self->m_flags & AssetFileImpl::Complete) != 0;
  return std::find(self->m_delivered->begin(), self->m_delivered->end(), false) == self->m_delivered->end();
}

// Ends reading or receiving, and does nothing if neither is active. An incomplete or failed
// transfer has its current file deleted, while a complete one that is not ephemeral is moved to
// the final path and stamped. Ending a receive also forgets the full path, so a path must be set
// again before the object can be reopened.
void AssetFile::close() {
  AssetFileImpl* self = AssetFileImpl::of(this);
  AssetFileImpl::Guard guard(*self);
  const bool ephemeral = self->m_flags & AssetFileImpl::Ephemeral;
  if (self->m_flags & AssetFileImpl::OpenForReading) {
    if (self->m_inMemory) {
      self->m_memory.freeBuffer();
    } else {
      self->m_handle.close();
      if (ephemeral) self->m_fullPath.clear();
    }
    self->m_spillLimit = -2;
    self->m_inMemory = false;
    self->m_flags &= AssetFileImpl::OpenForReceiving | AssetFileImpl::Ephemeral;
    return;
  }
  if (!(self->m_flags & AssetFileImpl::OpenForReceiving)) return;
  self->m_flags &= ~AssetFileImpl::OpenForReceiving;
  const bool underTemporary = self->m_flags & AssetFileImpl::UnderTemporaryPath;
  const KUtils::CharString& current = underTemporary ? self->m_temporaryPath : self->m_fullPath;
  self->m_memory.freeBuffer();
  if ((self->m_flags & AssetFileImpl::WriteFailed) || self->m_missing > 0) {
    // The handle deletes the file after closing it. current refers to a member string, which is
    // why the paths are cleared only at the end of the function.
    self->m_handle.setAutoDeleteOnClose(current.ptr());
    self->m_handle.close();
  } else if (ephemeral) {
    self->m_handle.close();
  } else {
    if (underTemporary) {
      deleteFileIfPresent(self->m_fullPath.ptr());
      self->m_handle.close();
      KUtils::moveFile(self->m_temporaryPath.ptr(), self->m_fullPath.ptr());
    } else {
      self->m_handle.close();
    }
    self->m_stat.updateFileModTime(self->m_fullPath.ptr(), true);
  }
  self->m_flags &= AssetFileImpl::OpenForReading | AssetFileImpl::OpenForReceiving | AssetFileImpl::Ephemeral;
  self->m_present.clear();
  self->m_missing = 0;
  self->m_fullPath.clear();
  self->m_temporaryPath.clear();
}

// The lock pointer is itself set without a lock, so this has to be called before other threads use
// the file.
void AssetFile::enableThreadSafety() {
  AssetFileImpl* self = AssetFileImpl::of(this);
  if (!self->m_lock) self->m_lock = std::make_unique<std::recursive_mutex>();
}

void AssetFile::addRefCount(int delta) {
  if (delta == 0) return;
  AssetFileImpl* self = AssetFileImpl::of(this);
  if (delta > 0) {
    self->m_refCount.fetch_add(delta);
    return;
  }
  // The pool's lock is held while the count reaches 0, so the pool never
  // hands out a file that is being destroyed.
  AssetFilePoolRecord* pool = self->m_pool ? self->m_pool->m_record : nullptr;
  std::unique_lock<std::recursive_mutex> poolLock;
  if (pool && pool->threadSafe) poolLock = std::unique_lock(pool->lock);
  // fetch_add returns the count before the change, so adding delta gives the new one: 1 and -1
  // make 0, and only the caller that reaches 0 goes on to destroy the file.
  if (self->m_refCount.fetch_add(delta) + delta != 0) return;
  close();
  // The pool drops its entry while its lock is still held. After the unlock no lookup can find the
  // file, so it can be deleted outside the lock.
  if (pool) pool->forget(self);
  if (poolLock) poolLock.unlock();
  delete self;
}

int64_t AssetFile::debugGetCurrentRefCount() const { return AssetFileImpl::of(this)->m_refCount.load(); }

}  // namespace Morvo::Networking
