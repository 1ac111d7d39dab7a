/*
 * Checks the MD5, big number and X.509 wrappers from the outside, comparing their results with
 * fixed digests or reading them back through OpenSSL's own functions. The certificate tests follow
 * one path: generate an RSA key, build a self-signed certificate from it, then save either or both
 * as PEM files. That order matters, since the certificate step is refused without a key. Tests
 * that write files share a fixture giving each a temporary directory, so they can also count what
 * was left there.
 */
#include "morvo_networking/certificates.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "morvo_networking/err.h"

namespace Morvo::OpenSSL {
namespace {

// The buffer holds 32 digits and a terminator. Each snprintf writes two digits and a null that the
// next round overwrites; the last null lands at text[32].
std::string hex(const uint8_t (&digest)[16]) {
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

TEST(HashMD5, ReproducesTheReferenceVectorsWholeAndSplit) {
  // The lengths matter as well as the text: MD5 works in 64-byte blocks, so 62 bytes leave no room
  // for the padding and length and need a second block, while 80 bytes cross a block boundary in
  // the data itself.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, expected] : vectors) {
    const auto length = static_cast<uint32_t>(std::strlen(text));
    uint8_t digest[16];
    HashMD5::calculate(text, length, digest);
    EXPECT_EQ(hex(digest), expected) << text;

    HashMD5 split;
    // Cuts the text at a third: 80 bytes become 26 and 54, so the last update crosses the block
    // boundary with bytes already buffered. For lengths 0 and 1 this first piece is empty.
    split.update(text, length / 3);
    split.update(text, 0);
    split.update(text + length / 3, length - length / 3);
    split.getHash(digest);
    EXPECT_EQ(hex(digest), expected) << text;

    // The same object is used again after its digest was taken, so reset must drop all earlier
    // state or this digest would differ.
    split.reset();
    split.update(text, length);
    split.getHash(digest);
    EXPECT_EQ(hex(digest), expected) << text;
  }
}

TEST(BigNum, SetWordCreatesTheNumber) {
  BigNum number;
  EXPECT_EQ(number.get(), nullptr);
  ASSERT_TRUE(number.setWord(65537));
  EXPECT_EQ(BN_get_word(number.get()), 65537u);
  BigNum moved(std::move(number));
  // The move must leave the source empty, so that two objects never hold the same BIGNUM.
  EXPECT_EQ(number.get(), nullptr);
  EXPECT_EQ(BN_get_word(moved.get()), 65537u);
}

class CertificateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep concurrent runs out of each other's directories, which the
    // entry counts below depend on.
    dir = std::filesystem::temp_directory_path() /
          ("morvo_cert_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(CertificateFiles, GeneratedCertificateReadsBackWithItsFields) {
  X509Certificate certificate;
  Err err;
  ASSERT_TRUE(certificate.generateRSAPrivateKey(err, 2048));
  ASSERT_TRUE(certificate.generateSelfSignedX509ServerCert(err, 365, "CH", "Morvo", "localhost"));
  ASSERT_TRUE(certificate.saveToPEMFiles(err, path("key.pem").c_str(), nullptr, path("cert.pem").c_str()));

  FILE* file = std::fopen(path("cert.pem").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  X509* read = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(read)), 1);
  int days = 0, seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(read), X509_get0_notAfter(read)), 1);
  // ASN1_TIME_diff splits the span into days and leftover seconds, so both are joined before
  // comparing: 365 * 86400 = 31536000.
  EXPECT_EQ(days * 86400 + seconds, 31536000);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(read), X509_get_issuer_name(read)), 0);
  char text[256];
  X509_NAME_oneline(X509_get_subject_name(read), text, sizeof text);
  EXPECT_STREQ(text, "/C=CH/O=Morvo/CN=localhost");
  // A self-signed certificate must verify with the public key it carries. That key is borrowed
  // from the certificate and is not freed separately.
  EXPECT_EQ(X509_verify(read, X509_get0_pubkey(read)), 1);
  X509_free(read);

  struct stat st;
  ASSERT_EQ(::stat(path("key.pem").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  file = std::fopen(path("key.pem").c_str(), "rb");
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  EVP_PKEY_free(key);
}

TEST_F(CertificateFiles, PassPhraseEncryptsTheKey) {
  X509Certificate certificate;
  Err err;
  ASSERT_TRUE(certificate.generateRSAPrivateKey(err, 2048));
  ASSERT_TRUE(certificate.saveToPEMFiles(err, path("key.pem").c_str(), "secret", nullptr));
  EXPECT_FALSE(std::filesystem::exists(path("cert.pem")));
  char phrase[] = "secret";
  char wrong[] = "wrong";
  // With no callback, OpenSSL takes the last argument of PEM_read_PrivateKey as the pass phrase.
  // The check below compares addresses, which works because the loop visits the two arrays
  // themselves.
  for (char* given : {wrong, phrase}) {
    FILE* file = std::fopen(path("key.pem").c_str(), "rb");
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, given);
    std::fclose(file);
    EXPECT_EQ(key != nullptr, given == phrase);
    EVP_PKEY_free(key);
    // The failed decryption leaves entries in the thread's OpenSSL error queue; they are cleared
    // so that later calls don't see them.
    ERR_clear_error();
  }
}

TEST_F(CertificateFiles, CertificateOnlyPathWritesOneFile) {
  X509Certificate certificate;
  Err err;
  ASSERT_TRUE(certificate.generateRSAPrivateKey(err, 1024));
  ASSERT_TRUE(certificate.generateSelfSignedX509ServerCert(err, 1, "CH", "Morvo", "x"));
  ASSERT_TRUE(certificate.saveToPEMFiles(err, nullptr, nullptr, path("cert.pem").c_str()));
  EXPECT_TRUE(std::filesystem::exists(path("cert.pem")));
  // An empty directory_iterator is the end marker, so the distance is the number of entries. One
  // entry shows that no key file was written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // With every path null there is nothing to save, and that counts as success.
  EXPECT_TRUE(certificate.saveToPEMFiles(err, nullptr, nullptr, nullptr));
  EXPECT_FALSE(certificate.saveToPEMFiles(err, nullptr, nullptr, path("no/such/dir.pem").c_str()));
  EXPECT_EQ(err.getCode(), ErrFile);
}

TEST_F(CertificateFiles, AKeyReplacesWhatWasAtItsPathInsteadOfWritingThroughIt) {
  X509Certificate certificate;
  Err err;
  ASSERT_TRUE(certificate.generateRSAPrivateKey(err, 1024));
  // A link at the key's path to a file the key must never reach, and a
  // readable file at the certificate's path.
  {
    std::FILE* victim = std::fopen(path("victim").c_str(), "w");
    ASSERT_NE(victim, nullptr);
    std::fputs("keep", victim);
    std::fclose(victim);
  }
  ::chmod(path("victim").c_str(), 0644);
  std::filesystem::create_symlink(path("victim"), path("key.pem"));
  ASSERT_TRUE(certificate.saveToPEMFiles(err, path("key.pem").c_str(), nullptr, nullptr)) << err.getErrMsg();
  // Must be checked apart from the mode, because stat follows links and would describe the target
  // if the link were still there.
  EXPECT_FALSE(std::filesystem::is_symlink(path("key.pem")));
  struct stat info {};
  ASSERT_EQ(::stat(path("key.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::FILE* victim = std::fopen(path("victim").c_str(), "r");
  ASSERT_NE(victim, nullptr);
  char text[8] = {};
  // Room for 8 bytes but only 4 expected, so a longer file would be noticed too. The zeroed buffer
  // keeps the text terminated.
  EXPECT_EQ(std::fread(text, 1, sizeof text, victim), 4u);
  std::fclose(victim);
  EXPECT_STREQ(text, "keep");
  // Nothing is left beside the two files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

TEST(X509Certificate, RefusesWhatItDoesNotHold) {
  X509Certificate certificate;
  // Each refusal gets its own Err, so a message left by one call can't satisfy the check of the
  // next.
  Err noKey;
  EXPECT_FALSE(certificate.generateSelfSignedX509ServerCert(noKey, 1, "CH", "O", "CN"));
  EXPECT_STREQ(noKey.getErrMsg(), "a private key must be generated first");
  Err noKeyToSave;
  EXPECT_FALSE(certificate.saveToPEMFiles(noKeyToSave, "/tmp/unused-key.pem", nullptr, nullptr));
  EXPECT_STREQ(noKeyToSave.getErrMsg(), "the object does not contain the server key pair");
  Err noCertificate;
  EXPECT_FALSE(certificate.saveToPEMFiles(noCertificate, nullptr, nullptr, "/tmp/unused-cert.pem"));
  EXPECT_STREQ(noCertificate.getErrMsg(), "the object does not contain underlying OpenSSL X509 certificate");

  Err err;
  ASSERT_TRUE(certificate.generateRSAPrivateKey(err, 1024));
  ASSERT_TRUE(certificate.generateSelfSignedX509ServerCert(err, 1, "CH", "O", "first"));
  X509* first = certificate.getCertificate();
  EXPECT_FALSE(certificate.generateSelfSignedX509ServerCert(err, 1, "CH", "O", "second"));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
  EXPECT_STREQ(err.getErrMsg(), "the object already contains a x509 certificate");
  // The refused second call must leave the first certificate in place, at the same address.
  EXPECT_EQ(certificate.getCertificate(), first);
}

TEST(X509Certificate, KeyGenerationFailureIsReported) {
  X509Certificate certificate;
  Err err;
  // 16 bits is below the smallest RSA modulus OpenSSL generates, which forces the failure path.
  EXPECT_FALSE(certificate.generateRSAPrivateKey(err, 16));
  EXPECT_EQ(err.getCode(), ErrOpenSSL);
  // Compares just the 37 characters of the prefix, since the code after it depends on the OpenSSL
  // version.
  EXPECT_EQ(std::strncmp(err.getErrMsg(), "RSA_generate_key_ex failed with code ", 37), 0);
  EXPECT_EQ(certificate.getKey(), nullptr);
}

}  // namespace
}  // namespace Morvo::OpenSSL
