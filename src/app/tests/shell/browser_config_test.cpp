/*
 * Follows a localhost certificate from a PEM file through certificatePin() to the switches that
 * makeBrowserConfig() gives the browser. The first test makes a real certificate and reaches the
 * expected pin by a second route, straight from the key. The failure test carries its failed pins
 * on into the configuration, since a missing file and an undecodable one end in different
 * switches. The last test writes its pin by hand and needs no file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "app/startup/browser_config.h"

namespace {

// A self-signed certificate made here, written as PEM; `expectedPin` is the
// pin computed straight from OpenSSL's DER form of its public key.
struct Certificate {
  explicit Certificate(const QString& path) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, which together with the key's own signature makes it
    // self-signed. Signing comes last because the signature covers the fields set before it.
    X509_set_issuer_name(x509.get(), name);
    X509_set_pubkey(x509.get(), key.get());
    EXPECT_GT(X509_sign(x509.get(), key.get(), EVP_sha256()), 0);

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), x509.get());
    char* data = nullptr;
    // `data` points into the BIO's own memory, so it is written out while `bio` is still alive.
    const long size = BIO_get_mem_data(bio.get(), &data);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data, size);

    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, hence the OPENSSL_free below.
    const int length = i2d_PUBKEY(key.get(), &der);
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    expectedPin = QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(digestLength)).toBase64();
  }
  QByteArray expectedPin;
};

TEST(CertificatePinTest, IsTheHashOfThePublicKey) {
  QTemporaryDir dir;
  const Certificate certificate(dir.filePath("c.pem"));
  const CertificatePin pin = certificatePin(dir.filePath("c.pem"));
  EXPECT_FALSE(pin.failed);
  EXPECT_TRUE(pin.message.isEmpty());
  // SHA-256 gives 32 bytes; Base64 turns each started group of 3 into 4 characters, so 11 groups
  // make 44.
  EXPECT_EQ(pin.pin.size(), 44);
  EXPECT_EQ(pin.pin, certificate.expectedPin);
}

TEST(CertificatePinTest, UnreadableOrUndecodableFilesFail) {
  QTemporaryDir dir;
  QFile garbage(dir.filePath("garbage.crt"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("not a certificate");
  garbage.close();
  struct Case {
    QString path;
    const char* message;
    bool switchGiven;
  };
  // A missing file leaves the switch out, while a file that opens but does not decode still gives
  // it, with an empty value.
  for (const Case& c : {Case{dir.filePath("missing.crt"), "Failed to open Ambrel localhost certificate.", false},
                        Case{dir.filePath("garbage.crt"), "Failed to decode Ambrel localhost certificate.", true}}) {
    const CertificatePin pin = certificatePin(c.path);
    EXPECT_TRUE(pin.failed);
    EXPECT_TRUE(pin.pin.isEmpty());
    EXPECT_TRUE(pin.message.startsWith(c.message)) << pin.message.toStdString();
    EXPECT_TRUE(pin.message.endsWith("Ambrel browser will use limited HTTP connections."));
    const BrowserConfig config = makeBrowserConfig("/s", "/p", pin, 0);
    const bool given = std::any_of(config.switches.begin(), config.switches.end(), [](const auto& s) {
      return s.first == "ignore-certificate-errors-spki-list" && s.second == QString();
    });
    EXPECT_EQ(given, c.switchGiven);
  }
}

TEST(BrowserConfigTest, OpensNoDebuggingPortUnlessADeveloperAsks) {
  const CertificatePin pin{"PIN", false, {}, true};
  const BrowserConfig shipped = makeBrowserConfig("/home/u/.local/share/Morvo/Pellorn", "/opt/pellorn", pin, 0);
  EXPECT_EQ(shipped.cachePath, "/home/u/.local/share/Morvo/Pellorn/cef_cache");
  EXPECT_EQ(shipped.localesFolder, "/opt/pellorn/cef/resources/locales");
  // Port 0 leaves the optional empty.
  EXPECT_FALSE(shipped.remoteDebuggingPort);
  using Switch = std::pair<QString, std::optional<QString>>;
  // std::nullopt marks a switch without a value; comparing whole vectors also fixes the order.
  EXPECT_EQ(shipped.switches, (std::vector<Switch>{{"renderer-process-limit", "1"},
                                                   {"disable-gpu-shader-disk-cache", std::nullopt},
                                                   {"ignore-certificate-errors-spki-list", "PIN"}}));
  const BrowserConfig debugging = makeBrowserConfig("/s", "/p", pin, 9000);
  EXPECT_EQ(debugging.remoteDebuggingPort, 9000);
  EXPECT_EQ(debugging.switches[1], (Switch{"remote-allow-origins", "http://127.0.0.1:9000"}));
}

}  // namespace
