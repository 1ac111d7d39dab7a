/*
 * Checks computeMD5 against the RFC 1321 test strings and against OpenSSL over many lengths,
 * comparing digests as hex text so that a failure prints readably.
 */
#include "kelo_dr1/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Reads exactly 16 bytes and writes the high half of each first, so 0xd4 becomes "d4".
std::string hex(const uint8_t* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

std::string md5Hex(const std::string& text) {
  uint8_t digest[16];
  KeloDR::computeMD5(text.data(), text.size(), digest);
  return hex(digest);
}

TEST(MD5, RFC1321Suite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(md5Hex(input), expected) << input;
}

TEST(MD5, MatchesOpenSSLAcrossPaddingBoundaries) {
  // A fixed seed gives the same bytes on every run, so a failing length can be repeated.
  std::mt19937 random(1321);
  std::vector<uint8_t> data(5000);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  // Covers each length around the 64-byte blocks. Padding needs one byte and an 8-byte length, so
  // 55 bytes still fit one block while 56 need a second.
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {511u, 512u, 513u, 4095u, 5000u}) lengths.push_back(n);
  for (size_t length : lengths) {
    uint8_t ours[16];
    KeloDR::computeMD5(data.data(), length, ours);
    uint8_t theirs[EVP_MAX_MD_SIZE];
    unsigned int theirLength = 0;
    ASSERT_EQ(EVP_Digest(data.data(), length, theirs, &theirLength, EVP_md5(), nullptr), 1);
    ASSERT_EQ(theirLength, 16u);
    EXPECT_EQ(hex(ours), hex(theirs)) << length;
  }
}

}  // namespace
