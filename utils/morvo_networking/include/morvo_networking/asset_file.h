#pragma once
// Asset files: files that pump messages carry block by block. A sender opens
// an existing file and reads its blocks; a receiver writes the blocks in any
// order under a temporary name and, with the last one, moves the file to its
// final name, stamps it and reopens it read-only. Asset file pools share one
// object per path and keep ephemeral files, which live in memory until they
// grow past a limit; spill buffers do the same for a plain byte stream.

#include <cstdint>

#include <kutils/strings/charstring.h>
#include <kutils/storage/table.h>

#include "morvo_networking/buffer.h"
#include "morvo_networking/export.h"

namespace Morvo {
class Err;
}

namespace Morvo::Networking {

class AssetFilePool;
struct SpillRecord;
struct AssetFilePoolRecord;

// Size and modification stamp (Unix seconds) of a file; all ones is unknown.
struct MORVO_API FileStatInfo {
  static constexpr uint64_t kUnknownSize = ~uint64_t{0};
  static constexpr int64_t kUnknownStamp = -1;

  uint64_t size = kUnknownSize;
  int64_t stamp = kUnknownStamp;

  mgbool getFromFile(const char* path);
  mgbool getFromOpenFile(int fd);
  // Sets the file's last-write time to the stamp; false for an unknown stamp.
  // Linux keeps no settable creation time, so alsoCreationTime changes nothing.
  mgbool updateFileModTime(const char* path, bool alsoCreationTime) const;
  bool operator==(const FileStatInfo&) const = default;
};

// One open file descriptor, and a path deleted when the descriptor closes.
class MORVO_API FileHandleRAII {
 public:
  FileHandleRAII() = default;
  ~FileHandleRAII() { close(); }
  FileHandleRAII(const FileHandleRAII&) = delete;
  FileHandleRAII& operator=(const FileHandleRAII&) = delete;

  // Opens for reading and writing, creating the file (only a new one with
  // newOnly). A symbolic link in place of the file is never followed.
  mgbool create(Err& err, mgbool newOnly, const char* path);
  mgbool openExisting(Err& err, const char* path, mgbool readOnly);
  // False on a read error; `got` may fall short of n at the end of the file.
  mgbool read(void* buffer, uint64_t n, uint64_t* got);
  // True only when all n bytes were written.
  mgbool write(const void* data, uint64_t n);
  mgbool seek(uint64_t position);
  mgbool truncateAt(uint64_t position);
  mgbool getFileLength(uint64_t* length);
  // Null or empty clears it.
  void setAutoDeleteOnClose(const char* path);
  void moveAssign(FileHandleRAII* other);
  void close();

  bool isOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  KUtils::CharString m_autoDelete;
};

class MORVO_API AssetFile {
 public:
  // Options of openExisting.
  enum OpenOption : uint32_t {
    Open_ReadOnly = 0,
    Open_ReadWrite = 1,
    // Also accept a file already opened for reading in the other mode.
    Open_AnyReadMode = 2,
  };
  // Options of writeNew.
  enum WriteOption : uint32_t {
    Option_CreateOrTruncate = 0,
    Option_CreateNew = 4,
    // Keep an existing file of the same size and stamp instead of receiving it.
    Option_OpenOrTruncateOnFileinfoMismatch = 8,
  };
  // Results of readBlock and writeBlock besides a byte count or 1 and 2.
  enum BlockResult : int {
    Block_NotReceived = -1,
    Block_NotOpen = -2,
    Block_BadIndex = -3,
    Block_IOFailed = -4,
    Block_FinishFailed = -5,
  };
  static constexpr uint32_t kNotOpen = 0xFFFFFFFFu;
  static constexpr int kMaxSpecificPath = 255;

  // Holds one reference of an asset file (or none).
  class MORVO_API Ref {
   public:
    Ref() = default;
    Ref(const Ref& other);
    Ref(Ref&& other) noexcept : m_file(other.m_file) { other.m_file = nullptr; }
    Ref& operator=(const Ref& other);
    Ref& operator=(Ref&& other) noexcept;
    ~Ref() { reset(); }

    void reset();
    AssetFile* get() const { return m_file; }
    AssetFile* operator->() const { return m_file; }
    explicit operator bool() const { return m_file != nullptr; }

   private:
    friend class AssetFile;
    friend class AssetFilePool;
    // Takes over a reference the caller already holds.
    static Ref adopt(AssetFile* file);
    AssetFile* m_file = nullptr;
  };

  virtual ~AssetFile();
  AssetFile(const AssetFile&) = delete;
  AssetFile& operator=(const AssetFile&) = delete;

  static Ref New();

  // The specific path is relative to the base folder and must stay inside it.
  mgbool setPath(const KUtils::CharString& base, const KUtils::CharString& specific);
  mgbool setSimplePath(const KUtils::CharString& path);
  const char* getBasePath() const;
  const char* getSpecificPath() const;
  const char* getCurrentAbsolutePath() const;
  uint32_t getBlockSize() const;
  uint32_t getLastBlockSize() const;

  mgbool openExisting(Err& err, uint32_t& blockSize, uint32_t option);
  mgbool writeNew(Err& err, uint32_t& blockSize, const FileStatInfo& stat, uint32_t option);
  // Bytes read, or a BlockResult.
  int readBlock(uint32_t index, void* buffer);
  // 1 when written, 2 when that block completed the file, or a BlockResult.
  int writeBlock(uint32_t index, const void* data);
  uint32_t getNumPresentBlocksFromStart(mgbool delivered);
  mgbool allDataBlocksDelivered();
  void close();
  void enableThreadSafety();
  void addRefCount(int delta);
  int64_t debugGetCurrentRefCount() const;

 protected:
  AssetFile() = default;
};

// Sixteen bytes that tell temporary names of different hosts, processes and
// pools apart.
struct MORVO_API ServiceProcessUniqueID {
  uint32_t values[4] = {};
  void generate(const void* object, int value);
};

// A byte stream kept in memory until it grows past a limit, then in a file.
class MORVO_API SpillBuffer {
 public:
  SpillBuffer() = default;
  ~SpillBuffer() { freeBuffer(); }
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  mgbool append(const void* data, uint64_t n);
  mgbool appendBuf(Buffer& buffer);
  uint64_t getLength() const;
  void freeBuffer();

 private:
  friend class AssetFilePool;
  SpillRecord* m_record = nullptr;
};

class MORVO_API AssetFilePool {
 public:
  AssetFilePool();
  ~AssetFilePool();
  AssetFilePool(const AssetFilePool&) = delete;
  AssetFilePool& operator=(const AssetFilePool&) = delete;

  void enableThreadSafety();
  AssetFile::Ref newAssetFile(const KUtils::CharString& base, const KUtils::CharString& specific, void* tag);
  static void* getPoolTag(const AssetFile::Ref& file);
  // Every file with the tag (every file for a null tag): regular ones first.
  void listOwnedObjects(void* tag, KUtils::Table<AssetFile::Ref, 100>& out);
  mgbool setEphemeralStorageDirectory(Err& err, const char* folder);
  void enableEphemeralAndSpillBufferSupport(int value);
  AssetFile::Ref openEphemeralAssetFile(Err& err, uint32_t& blockSize, uint64_t size, const char* name,
                                        int spillLimit, mgbool* alreadyExisted, void* tag);
  mgbool initializeSpillBuffer(Err& err, SpillBuffer& spill, int limit);

 private:
  friend class AssetFile;
  AssetFilePoolRecord* m_record;
};

}  // namespace Morvo::Networking
