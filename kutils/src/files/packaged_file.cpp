/*
 * Reads one file out of a .usdz package, a zip archive whose files are stored uncompressed, named
 * as "package.usdz[inner]". splitPackagedName takes such a name apart, and readPackagedFile walks
 * the local headers from the start of the package, each giving the position of the next. Sizes in
 * the headers are checked against the package's size before they are used. The result is an error
 * text, empty on success.
 */
#include "kutils/files/packaged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

namespace KUtils {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
// The fixed part of a header; the name and the extra field, both of varying length, follow it.
constexpr size_t kLocalHeaderBytes = 30;
// Packages hold far fewer files; the walk never runs longer than this.
constexpr int kMaxPackagedFiles = 65536;

bool endsWithPackageExtension(std::string_view path) {
  if (path.size() < 5) return false;
  const std::string_view tail = path.substr(path.size() - 5);
  return std::equal(tail.begin(), tail.end(), ".usdz",
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

class PackageDescriptor {
 public:
  // Without O_NONBLOCK, opening a pipe would wait for a writer before the check for a regular file
  // could refuse it.
  explicit PackageDescriptor(const std::string& path) noexcept
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  // A copy would close the same descriptor a second time.
  PackageDescriptor(const PackageDescriptor&) = delete;
  PackageDescriptor& operator=(const PackageDescriptor&) = delete;
  ~PackageDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

  // Exactly `size` bytes at `offset`; false when the file ends first or a read fails.
  bool readAt(uint64_t offset, char* into, size_t size) const {
    size_t done = 0;
    while (done < size) {
      // pread may return fewer bytes than asked for, hence the loop. It takes its own offset, so
      // reads do not depend on a file position.
      const ssize_t got = ::pread(fd_, into + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Puts the bytes together by value, so the result does not depend on the machine's byte order:
// 0x34, 0x12 gives 0x1234.
uint32_t little16(const unsigned char* at) { return uint32_t{at[0]} | uint32_t{at[1]} << 8; }
uint32_t little32(const unsigned char* at) { return little16(at) | little16(at + 2) << 16; }

}  // namespace

PackagedName splitPackagedName(const char* path) {
  const std::string_view text = path ? path : "";
  if (!text.ends_with(']')) return {};
  const size_t open = text.find('[');
  // The first bracket ends the package path, so only the inner name may contain more of them. In
  // "a.usdz[]" open is 6 and the size 8, so the empty inner name is refused.
  if (open == std::string_view::npos || open + 2 >= text.size() || !endsWithPackageExtension(text.substr(0, open)))
    return {};
  // The 2 stands for both brackets: "a.usdz[b.png]" has 13 characters with open at 6, which leaves
  // 5 for "b.png".
  return {std::string(text.substr(0, open)), std::string(text.substr(open + 1, text.size() - open - 2))};
}

std::string readPackagedFile(const PackagedName& name, uint64_t maxBytes, std::string& contents) {
  contents.clear();
  // An absolute path written inside a package is kept in its brackets, so
  // that it reads no file of the machine: it names none of the package's.
  if (name.inner.starts_with('/')) return "'" + name.inner + "' is an absolute path, which names no file of a package";
  const PackageDescriptor package(name.package);
  if (package.get() < 0) return std::strerror(errno);
  struct stat info{};
  if (::fstat(package.get(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  uint64_t at = 0;
  for (int entry = 0; entry < kMaxPackagedFiles && at + kLocalHeaderBytes <= size; ++entry) {
    unsigned char header[kLocalHeaderBytes];
    if (!package.readAt(at, reinterpret_cast<char*>(header), sizeof header)) break;
    // The central directory follows the last file.
    if (little32(header) != kLocalHeaderSignature) break;
    const uint32_t flags = little16(header + 6);
    const uint32_t method = little16(header + 8);
    const uint64_t storedSize = little32(header + 18);
    const uint64_t plainSize = little32(header + 22);
    const uint64_t nameLength = little16(header + 26);
    const uint64_t extraLength = little16(header + 28);
    // The fields are widened to 64 bits, so this sum cannot wrap around.
    const uint64_t dataAt = at + kLocalHeaderBytes + nameLength + extraLength;
    // The first test must come first: it ensures that size - dataAt does not wrap below zero.
    if (dataAt > size || storedSize > size - dataAt) return "the package is damaged: a file runs past its end";
    std::string entryName(static_cast<size_t>(nameLength), '\0');
    if (!package.readAt(at + kLocalHeaderBytes, entryName.data(), entryName.size())) break;
    // A size given after the data leaves the headers' sizes unknown.
    if (flags & 8) return "the package is damaged: '" + entryName + "' gives its size after its data";
    if (entryName == name.inner) {
      // Encryption and compression matter only for the file asked for; other entries are stepped
      // over by their stored size.
      if (flags & 1) return "'" + entryName + "' is encrypted";
      if (method != 0 || storedSize != plainSize) return "'" + entryName + "' is compressed";
      // Tested before the resize, so a size in the header cannot cause an allocation above the
      // caller's limit.
      if (storedSize > maxBytes) return "larger than " + std::to_string(maxBytes) + " bytes";
      try {
        contents.resize(static_cast<size_t>(storedSize));
      } catch (const std::bad_alloc&) {
        return "out of memory";
      }
      if (!package.readAt(dataAt, contents.data(), contents.size())) {
        contents.clear();
        return "the package is damaged: '" + entryName + "' is cut short";
      }
      return {};
    }
    // The next header is expected directly behind the data. Each step moves on by at least the 30
    // header bytes, so the walk cannot stand still.
    at = dataAt + storedSize;
  }
  // Also reached when a header or name cannot be read, so a read error during the walk is reported
  // as a file not found.
  return "the package holds no file '" + name.inner + "'";
}

}  // namespace KUtils
