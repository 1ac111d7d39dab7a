#include "payload/checksum_trailer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "kutils/files/file_utils.h"

const char* volatile g_signedInstallersMarker = nullptr;
const char* volatile g_checksumOffsetMarker = nullptr;

namespace {

struct TrailerFileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

struct Marker {
  const char* text;
  int length;
};
constexpr Marker kMarkers[] = {{"MD5SUM: ", 8}, {"v2sum: ", 7}, {"v3sum: ", 7}};

bool readExactly(FILE* file, void* buffer, size_t count) { return std::fread(buffer, 1, count, file) == count; }

}  // namespace

void md5Buffer(const void* data, int64_t length, uint8_t digest[16]) {
  DigestContext context(EVP_MD_CTX_new());
  unsigned int size = 0;
  const bool ok = context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1 &&
                  (length <= 0 || EVP_DigestUpdate(context.get(), data, size_t(length)) == 1) &&
                  EVP_DigestFinal_ex(context.get(), digest, &size) == 1;
  if (!ok) std::memset(digest, 0, 16);
}

bool checkInstallerChecksum(const char* path, int64_t payloadOffset) {
  static const char kSigned[] = "SupportsSignedInstallers";
  static const char kOffset[] = "SupportsInstallerWithChecksumOffset";
  g_signedInstallersMarker = kSigned;
  g_checksumOffsetMarker = kOffset;

  std::unique_ptr<FILE, TrailerFileCloser> file(KUtils::fopenUtf8(path, "rb"));
  if (!file) return false;
  if (fseeko(file.get(), 0, SEEK_END) != 0) return false;
  const int64_t size = ftello(file.get());
  if (size < 24) return false;
  const int64_t window = std::min<int64_t>(size, kChecksumWindow);
  int64_t markerPosition = -1;
  int kind = -1;
  {
    std::vector<uint8_t> tail(static_cast<size_t>(window));
    if (fseeko(file.get(), size - window, SEEK_SET) != 0 || !readExactly(file.get(), tail.data(), tail.size()))
      return false;
    for (int64_t i = window - 1; i >= 0 && kind < 0; --i) {
      for (int m = 0; m < 3; ++m) {
        if (i + kMarkers[m].length <= window && std::memcmp(&tail[size_t(i)], kMarkers[m].text, size_t(kMarkers[m].length)) == 0) {
          kind = m;
          markerPosition = size - window + i;
          break;
        }
      }
    }
  }
  if (kind < 0) return false;
  int64_t start = 0;
  if (kind == 1) start = kV2ChecksumStart;
  if (kind == 2) {
    if (markerPosition <= payloadOffset || payloadOffset < 0) return false;
    start = payloadOffset;
  }
  int64_t remaining = markerPosition - start;
  if (remaining <= 0 || fseeko(file.get(), start, SEEK_SET) != 0) return false;

  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return false;
  uint8_t block[4096];
  while (remaining > 0) {
    const size_t n = size_t(std::min<int64_t>(remaining, sizeof block));
    if (!readExactly(file.get(), block, n) || EVP_DigestUpdate(context.get(), block, n) != 1) return false;
    remaining -= int64_t(n);
  }
  uint8_t computed[16];
  unsigned int digestSize = 0;
  if (EVP_DigestFinal_ex(context.get(), computed, &digestSize) != 1 || digestSize != 16) return false;

  char marker[8];
  const Marker& m = kMarkers[kind];
  if (!readExactly(file.get(), marker, size_t(m.length)) || std::memcmp(marker, m.text, size_t(m.length)) != 0)
    return false;
  uint8_t stored[16];
  if (!readExactly(file.get(), stored, sizeof stored)) return false;
  return std::memcmp(stored, computed, sizeof stored) == 0;
}
