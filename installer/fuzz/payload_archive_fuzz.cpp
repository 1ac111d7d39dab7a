// Takes its input as an installer file whose payload starts at offset 0:
// opens it with every load bit, extracts every entry of both sections and
// every embedded installation (opening each nested archive too), and checks
// the trailer.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "payload/checksum_trailer.h"
#include "payload/decompress_manager.h"

namespace {

void readArchive(const std::string& path, int64_t offset, int depth) {
  DecompressManager manager;
  KUtils::ErrorCode error;
  manager.init(error, path.c_str(), offset, FileManager::kLoadFirst);
  manager.init(error, nullptr, 0, FileManager::kLoadSecond | FileManager::kLoadInstallations);
  for (const auto* table : {&manager.firstSection(), &manager.secondSection()}) {
    for (const FileInfo& row : table->rows) {
      const std::string alias(row.header.alias());
      void* buffer = nullptr;
      uint64_t size = 0;
      uint8_t digest[16];
      manager.extractFileWithDigest(error, alias.c_str(), &size, &buffer, digest);
      std::free(buffer);
    }
  }
  if (depth > 0) {
    for (const Payload::InstallationRecord& record : manager.installations()) {
      const std::string alias(record.alias());
      int64_t length = 0;
      const void* data = nullptr;
      manager.extractInstallationFile(error, alias.c_str(), &length, &data, nullptr);
      if (!error)
        readArchive(path, offset + manager.getHeader().installationsOffset() + Payload::kInstallationsHeaderSize +
                              record.dataOffset, depth - 1);
    }
  }
  checkInstallerChecksum(path.c_str(), offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("installer", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  readArchive(path, 0, 2);
  return 0;
}
