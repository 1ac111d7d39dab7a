#pragma once
// The object behind every AssetFile, the record of an AssetFilePool and the
// path rules they share. Internal to the library.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <kutils/strings/charstring.h>
#include <kutils/containers/string_hash_map.h>

#include "morvo_networking/asset_file.h"
#include "morvo_networking/buffer.h"

namespace Morvo::Networking {

// Block size, block count and size of the last block of a file.
struct BlockGeometry {
  uint32_t blockSize = 0;
  uint32_t blockCount = 0;
  uint32_t lastBlockSize = 0;
};

// A requested block size below 8 becomes 8, one that is not a multiple of 8
// becomes (size / 8) * 9. Empty when the block size or the block count would
// not fit 32 bits.
MORVO_API std::optional<BlockGeometry> computeBlockGeometry(uint32_t requestedBlockSize, uint64_t size);

// Joins a folder and a name relative to it. A name with one leading
// separator is taken as relative; a name starting with ':' (an ephemeral
// name) stands for its text from the third character on plus ".tmp". Names
// come from peers, so an absolute name, a drive or stream (':' anywhere else)
// and ".." components are refused: the result is empty and never leaves the
// folder.
MORVO_API KUtils::CharString joinAssetPath(const KUtils::CharString& base, const KUtils::CharString& specific);

// Removes a file; a missing file is no failure.
bool deleteFileIfPresent(const char* path);

class AssetFileImpl final : public AssetFile {
 public:
  enum Flags : uint8_t {
    OpenForReading = 0x01,
    OpenForReceiving = 0x02,
    ReadOnly = 0x04,
    PositionValid = 0x08,
    WriteFailed = 0x10,
    UnderTemporaryPath = 0x20,
    Complete = 0x40,
    Ephemeral = 0x80,
  };

  // Holds the file's lock, when the file has one.
  class Guard {
   public:
    explicit Guard(const AssetFileImpl& file) : m_lock(file.m_lock.get()) {
      if (m_lock) m_lock->lock();
    }
    ~Guard() {
      if (m_lock) m_lock->unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::recursive_mutex* m_lock;
  };

  AssetFileImpl(AssetFilePool* pool, void* tag) : m_pool(pool), m_tag(tag) {}
  ~AssetFileImpl() override = default;

  static AssetFileImpl* of(AssetFile* file) { return static_cast<AssetFileImpl*>(file); }
  static const AssetFileImpl* of(const AssetFile* file) { return static_cast<const AssetFileImpl*>(file); }

  bool isOpen() const { return (m_flags & (OpenForReading | OpenForReceiving)) != 0; }
  void applyGeometry(const BlockGeometry& geometry);
  uint32_t blockLength(uint32_t index) const;
  // Starts recording which blocks the application took delivery of.
  MORVO_API void trackDeliveredBlocks();
  MORVO_API void markBlocksDelivered(uint32_t first, uint32_t count);
  // Moves an in-memory ephemeral file to its disk file when it is too large.
  bool applySpillRule(Err& err, const KUtils::CharString& folder, bool writeData);

  uint8_t m_flags = 0;
  bool m_inMemory = false;
  uint32_t m_blockCount = 0;
  std::atomic<int64_t> m_refCount{1};
  FileHandleRAII m_handle;
  FileStatInfo m_stat;
  AssetFilePool* m_pool;
  void* m_tag;
  std::unique_ptr<std::recursive_mutex> m_lock;
  uint64_t m_position = 0;
  KUtils::CharString m_basePath;
  KUtils::CharString m_specificPath;
  KUtils::CharString m_fullPath;
  KUtils::CharString m_temporaryPath;
  // The key of the file in its pool's table.
  KUtils::CharString m_poolKey;
  std::vector<bool> m_present;
  std::unique_ptr<std::vector<bool>> m_delivered;
  int64_t m_missing = -1;
  uint32_t m_blockSize = 0;
  uint32_t m_lastBlockSize = 0;
  Buffer m_memory;
  int32_t m_spillLimit = -2;
};

struct AssetFilePoolRecord {
  using Table = KUtils::StringHashMap<AssetFileImpl*>;

  // Holds the pool's lock while the pool is thread-safe.
  class Guard {
   public:
    explicit Guard(AssetFilePoolRecord& pool) : m_lock(pool.threadSafe ? &pool.lock : nullptr) {
      if (m_lock) m_lock->lock();
    }
    ~Guard() { unlock(); }
    void unlock() {
      if (m_lock) m_lock->unlock();
      m_lock = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::recursive_mutex* m_lock;
  };

  // The folder of ephemeral and spill files: the storage folder, else a
  // private folder of the pool made on first use. Empty when it cannot be made.
  KUtils::CharString ephemeralFolder();
  KUtils::CharString nextEphemeralName();
  AssetFileImpl* newFile(void* tag);
  // Takes a file whose last reference went out of its table.
  void forget(AssetFileImpl* file);

  AssetFilePool* owner = nullptr;
  uint32_t threadSafe = 0;
  std::recursive_mutex lock;
  Table regular{10, 0.8f, 0.25f};
  Table ephemeral{10, 0.8f, 0.25f};
  int64_t nameCounter = 1;
  KUtils::CharString storageFolder;
  bool createdStorageFolder = false;
  KUtils::CharString privateFolder;
  ServiceProcessUniqueID uniqueId;
  bool ephemeralSupport = false;
};

}  // namespace Morvo::Networking
