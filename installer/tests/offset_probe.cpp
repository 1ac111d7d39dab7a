// A program carrying the installer engine: prints the payload offset stamped
// into it and whether its checksum trailer verifies, then the text of the
// entry named by its argument.

#include <cstdio>
#include <cstdlib>

#include "payload/binary_offset.h"
#include "payload/checksum_trailer.h"
#include "payload/decompress_manager.h"
#include "kutils/processes/process.h"

int main(int argc, char** argv) {
  char self[4096];
  if (!KUtils::getModuleFileName(self, sizeof self, 0)) return 2;
  const int64_t offset = readBinaryImageOffset();
  std::printf("%lld %d\n", (long long)offset, offset >= 0 && checkInstallerChecksum(self, offset) ? 1 : 0);
  if (argc > 1 && offset >= 0) {
    DecompressManager manager;
    KUtils::ErrorCode error;
    manager.init(error, self, offset, FileManager::kLoadFirst | FileManager::kLoadSecond);
    void* data = nullptr;
    uint64_t size = 0;
    if (!error) manager.extractFile(error, argv[1], &size, &data, nullptr);
    std::printf("%s\n", error ? error.toString().ptr() : static_cast<char*>(data));
    std::free(data);
  }
  return 0;
}
