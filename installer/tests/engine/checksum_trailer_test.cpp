// The checksum trailer check and the MD5 helper.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "payload/checksum_trailer.h"
#include "payload_test_support.h"

using namespace PayloadTest;

namespace {

std::string hex(const uint8_t* d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
  return s;
}

TEST(Md5Buffer, KnownDigests) {
  uint8_t d[16];
  md5Buffer("", 0, d);
  EXPECT_EQ(hex(d), "d41d8cd98f00b204e9800998ecf8427e");
  md5Buffer("abc", 3, d);
  EXPECT_EQ(hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

// `body` followed by a marker and the digest of the range it covers.
Packer::Bytes withTrailer(Packer::Bytes body, const char* marker, int64_t start) {
  uint8_t d[16];
  md5Buffer(body.data() + start, int64_t(body.size()) - start, d);
  body.insert(body.end(), marker, marker + std::strlen(marker));
  body.insert(body.end(), d, d + 16);
  return body;
}

struct TrailerCase {
  const char* name;
  std::function<Packer::Bytes()> file;
  int64_t payloadOffset;
  bool valid;
};

std::vector<TrailerCase> trailerCases() {
  const Packer::Bytes body = randomBytes(9000, 11);
  auto flip = [](Packer::Bytes b, size_t at) {
    b[at] ^= 0x40;
    return b;
  };
  auto plus = [](Packer::Bytes b, const Packer::Bytes& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  return {
      {"md5", [=] { return withTrailer(body, "MD5SUM: ", 0); }, 0, true},
      {"v2", [=] { return withTrailer(body, "v2sum: ", 5000); }, 0, true},
      {"v3", [=] { return withTrailer(body, "v3sum: ", 7000); }, 7000, true},
      {"v3AtOffsetZeroIsWholeFile", [=] { return withTrailer(body, "v3sum: ", 0); }, 0, true},
      {"23Bytes", [=] { return Packer::Bytes(body.begin(), body.begin() + 23); }, 0, false},
      {"24BytesEmptyRange", [] { return withTrailer({}, "MD5SUM: ", 0); }, 0, false},
      {"md5CoveredByteChanged", [=] { return flip(withTrailer(body, "MD5SUM: ", 0), 3); }, 0, false},
      {"digestByteChanged", [=] { return flip(withTrailer(body, "MD5SUM: ", 0), 9000 + 8 + 5); }, 0, false},
      {"v2ByteBefore5000Changed", [=] { return flip(withTrailer(body, "v2sum: ", 5000), 4999); }, 0, true},
      {"v2ByteAt5000Changed", [=] { return flip(withTrailer(body, "v2sum: ", 5000), 5000); }, 0, false},
      {"v3ByteBeforeOffsetChanged", [=] { return flip(withTrailer(body, "v3sum: ", 7000), 6999); }, 7000, true},
      {"v3ByteAtOffsetChanged", [=] { return flip(withTrailer(body, "v3sum: ", 7000), 7000); }, 7000, false},
      {"v3MarkerAtOffset", [=] { return withTrailer(body, "v3sum: ", 9000); }, 9000, false},
      {"tailAfterDigest", [=] { return plus(withTrailer(body, "v3sum: ", 7000), randomBytes(4000, 2)); }, 7000, true},
      {"laterMarkerWins", [=] { return withTrailer(plus(withTrailer(body, "MD5SUM: ", 0), bytesOf("x")), "v2sum: ", 5000); },
       0, true},
      {"laterBrokenMarkerWins", [=] { return plus(withTrailer(body, "MD5SUM: ", 0), bytesOf("v2sum: 0123456789abcdef")); },
       0, false},
      {"markerInWindow", [=] { return plus(withTrailer(body, "MD5SUM: ", 0), Packer::Bytes(20000 - 24, 'z')); }, 0, true},
      {"marker20001BeforeEnd", [=] { return plus(withTrailer(body, "MD5SUM: ", 0), Packer::Bytes(20001 - 24, 'z')); }, 0,
       false},
      {"markerAtEnd", [=] { return plus(body, bytesOf("MD5SUM: ")); }, 0, false},
      {"hexDigest", [=] { return plus(body, bytesOf("MD5SUM: d41d8cd98f00b204e9800998ecf8427e")); }, 0, false},
  };
}

TEST(ChecksumTrailer, Table) {
  ScratchDir dir;
  for (const TrailerCase& c : trailerCases()) {
    ASSERT_TRUE(writeFile(dir.file(c.name), c.file()));
    EXPECT_EQ(checkInstallerChecksum(dir.file(c.name).c_str(), c.payloadOffset), c.valid) << c.name;
  }
  EXPECT_FALSE(checkInstallerChecksum(dir.file("missing").c_str(), 0));
}

TEST(ChecksumTrailer, PositionsBeyondTwoGibibytes) {
  // A sparse file larger than 2 GiB whose payload starts near its end.
  ScratchDir dir;
  const std::string path = dir.file("large");
  const int64_t offset = (int64_t(5) << 29) + 123;  // 2.5 GiB
  const Packer::Bytes payload = randomBytes(3000, 4);
  const Packer::Bytes tail = withTrailer(payload, "v3sum: ", 0);
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), offset), ssize_t(tail.size()));
  close(fd);
  EXPECT_TRUE(checkInstallerChecksum(path.c_str(), offset));
  EXPECT_FALSE(checkInstallerChecksum(path.c_str(), offset + 1));
}

}  // namespace
