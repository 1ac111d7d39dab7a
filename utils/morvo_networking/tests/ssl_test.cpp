/*
 * Tests the client and server TLS configuration, partly by real handshakes and partly by comparing
 * flags, contexts and error texts. The fixture makes its keys and certificates once: ca signs
 * leaf, which carries the public key of server, while stranger signs itself. handshakeAccepted()
 * presents one of these on a server thread and combines the client's handshake result with the
 * host check of the configuration under test. The remaining tests need no peer and call the
 * configurations directly.
 */
#include "morvo_networking/ssl.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "morvo_networking/certificates.h"
#include "morvo_networking/err.h"
#include "test_paths.h"

namespace Morvo::Networking {
namespace {

using OpenSSL::X509Certificate;

std::string toPem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data gives a pointer into the BIO's own buffer, without a terminating NUL. The
  // string is therefore built from pointer and length, and before BIO_free releases the buffer.
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

// A server certificate for `commonName` signed by the issuer's key.
X509* signedCertificate(const X509Certificate& issuer, EVP_PKEY* key, const char* commonName) {
  // The caller owns the returned certificate and must release it with X509_free, as the deleter of
  // leaf does.
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 2);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  // Both offsets are seconds from now, so the certificate is valid at once and for 86400 s, which
  // is one day.
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  // Only the public half of the key goes into the certificate. The server must be given the same
  // key pair, or its context would hold a certificate that it cannot prove to own.
  X509_set_pubkey(certificate, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // The issuer name has to equal the CA's subject name, because OpenSSL finds the signer of a
  // certificate by that name.
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer.getCertificate()));
  // Signing comes last because the signature covers all the fields set above; a later change would
  // make it invalid.
  X509_sign(certificate, issuer.getKey(), EVP_sha256());
  return certificate;
}

// Runs a TLS handshake over a local socket pair: the server presents
// `certificate` with `key`; returns whether the client accepts the server
// for `host` under `config`.
bool handshakeAccepted(const ClientSSLConfiguration& config, X509* certificate, EVP_PKEY* key, const char* host) {
  // The client uses fds[0] and the server thread fds[1].
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(serverContext, certificate);
  SSL_CTX_use_PrivateKey(serverContext, key);
  // The server needs its own thread because the sockets block: SSL_connect waits for the server's
  // answer while SSL_accept waits for the client's hello.
  std::thread server([&] {
    SSL* ssl = SSL_new(serverContext);
    SSL_set_fd(ssl, fds[1]);
    // SSL_shutdown is only allowed once the handshake is complete, so a refused one goes straight
    // to SSL_free.
    if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
    SSL_free(ssl);
  });
  // The configuration must have a context here. One made with flags 0x1 has none and cannot be
  // used with this function.
  SSL* client = SSL_new(config.getContext());
  SSL_set_fd(client, fds[0]);
  const bool connected = SSL_connect(client) == 1;
  // The host name goes only to checkServerCertificate(), so a wrong name cannot make SSL_connect
  // fail; it shows up in this second step, which is skipped when there is no connection.
  const bool accepted = connected && config.checkServerCertificate(client, host);
  SSL_free(client);
  ::close(fds[0]);
  // Closing the client's end first gives a server still blocked in SSL_accept an end of stream, so
  // the join cannot hang. The server's end and its context stay open until the thread is done with
  // them.
  server.join();
  ::close(fds[1]);
  SSL_CTX_free(serverContext);
  // A refused handshake leaves entries in this thread's OpenSSL error queue, which could be taken
  // for errors of the next call.
  ERR_clear_error();
  return accepted;
}

class TlsHandshake : public ::testing::Test {
 protected:
  // Keys are made once for the suite: RSA key generation is slow. SIGPIPE
  // is ignored as the library does when it starts: a refused handshake
  // writes to a closed socket.
  static void SetUpTestSuite() {
    std::signal(SIGPIPE, SIG_IGN);
    if (leaf) return;  // made by an earlier repetition
    Err err;
    ASSERT_TRUE(ca.generateRSAPrivateKey(err, 2048));
    ASSERT_TRUE(ca.generateSelfSignedX509ServerCert(err, 1, "CH", "Test", "Test CA"));
    ASSERT_TRUE(server.generateRSAPrivateKey(err, 2048));
    leaf.reset(signedCertificate(ca, server.getKey(), "localhost"));
    ASSERT_TRUE(stranger.generateRSAPrivateKey(err, 2048));
    // This certificate names localhost as well, so when it is refused for that host the reason is
    // missing trust and not the name.
    ASSERT_TRUE(stranger.generateSelfSignedX509ServerCert(err, 1, "CH", "Else", "localhost"));
  }

  static inline X509Certificate ca, server, stranger;
  // The deleter is a function pointer, so it has to be passed along even while there is no
  // certificate yet.
  static inline std::unique_ptr<X509, decltype(&X509_free)> leaf{nullptr, &X509_free};
};

TEST_F(TlsHandshake, CertificateOfTheTrustedCAPassesOnlyForItsHost) {
  Err err;
  ClientSSLConfiguration config(err, 0xA);
  ASSERT_FALSE(err.hasError());
  ASSERT_TRUE(config.addCACertificate(toPem(ca.getCertificate()).c_str()));
  // Certificate, key and CA are the same in both calls and only the host differs, so the second
  // refusal comes from the name check.
  EXPECT_TRUE(handshakeAccepted(config, leaf.get(), server.getKey(), "localhost"));
  EXPECT_FALSE(handshakeAccepted(config, leaf.get(), server.getKey(), "otherhost"));
}

TEST_F(TlsHandshake, SelfSignedServerPassesOnlyWhenAskedFor) {
  Err err;
  // 0xA is the remote type 0x2 plus CheckServerCertificate, 0x8. No CA is added to any of these
  // three configurations.
  ClientSSLConfiguration checked(err, 0xA);
  ClientSSLConfiguration selfSignedOk(err, 0xA | ClientSSLConfiguration::AcceptSelfSigned);
  ClientSSLConfiguration unchecked(err, 0x2);
  ASSERT_FALSE(err.hasError());
  EXPECT_FALSE(handshakeAccepted(checked, stranger.getCertificate(), stranger.getKey(), "localhost"));
  // Without the check flag the peer is still verified.
  EXPECT_FALSE(handshakeAccepted(unchecked, stranger.getCertificate(), stranger.getKey(), "localhost"));
  EXPECT_TRUE(handshakeAccepted(selfSignedOk, stranger.getCertificate(), stranger.getKey(), "localhost"));
  // Accepting self-signed certificates waives the trusted issuer but not the match of the host
  // name.
  EXPECT_FALSE(handshakeAccepted(selfSignedOk, stranger.getCertificate(), stranger.getKey(), "otherhost"));
  // A certificate signed by an untrusted CA is no self-signed one.
  EXPECT_FALSE(handshakeAccepted(selfSignedOk, leaf.get(), server.getKey(), "localhost"));
}

TEST_F(TlsHandshake, VerifySelfSignedNeedsTheFlag) {
  Err err;
  ClientSSLConfiguration plain(err, 0xA);
  // 0x12 is remote type 0x2 with the self-signed flag and without 0x8, so this check does not
  // depend on CheckServerCertificate.
  ClientSSLConfiguration accepting(err, 0x12);
  EXPECT_FALSE(plain.verifySelfSignedCert(stranger.getCertificate()));
  EXPECT_TRUE(accepting.verifySelfSignedCert(stranger.getCertificate()));
  EXPECT_FALSE(accepting.verifySelfSignedCert(leaf.get()));
}

TEST(ClientSSLConfiguration, NeedsExactlyOneRemoteType) {
  // The remote types are the bits 0x1, 0x2 and 0x4. 0x3 and 0x6 hold two of them and 0x0 none, so
  // they fail; 0xA holds only 0x2, as 0x8 is no type. 0x1 is valid yet creates no context.
  struct Case {
    uint32_t flags;
    bool ok;
    bool context;
  } cases[] = {{0x3, false, false}, {0x6, false, false}, {0x0, false, false}, {0x1, true, false},
               {0x2, true, true},   {0x4, true, true},   {0xA, true, true}};
  for (const Case& c : cases) {
    Err err;
    ClientSSLConfiguration config(err, c.flags);
    EXPECT_EQ(!err.hasError(), c.ok) << c.flags;
    EXPECT_EQ(config.getContext() != nullptr, c.context) << c.flags;
    if (!c.ok) {
      EXPECT_EQ(err.getCode(), ErrInvalidArgument);
      EXPECT_STREQ(err.getErrMsg(), "Exactly one remote type option must be provided");
    }
  }
}

TEST(ClientSSLConfiguration, CALocationsNeedAContextAndAText) {
  Err err;
  ClientSSLConfiguration config(err, 0xA);
  // With neither a file nor a folder the call returns false but sets no error, so callers cannot
  // rely on err alone.
  EXPECT_FALSE(config.setCALocations(err, nullptr, nullptr));
  EXPECT_FALSE(err.hasError());
  EXPECT_FALSE(config.setCALocations(err, "/nonexistent/ca.pem", nullptr));
  EXPECT_EQ(err.getCode(), ErrOpenSSL);
  EXPECT_STREQ(err.getErrMsg(), "SSL_CTX_load_verify_locations() failed for http client context.");
  Err plainErr;
  ClientSSLConfiguration plain(plainErr, 0x1);
  // The file is the one that loads in the copy test below, so the refusal here comes from the
  // missing context.
  EXPECT_FALSE(plain.setCALocations(plainErr, (std::string(MORVO_NETWORKING_RESOURCE_DIR) + "/morvo_cacert.pem").c_str(), nullptr));
  EXPECT_FALSE(plain.addCACertificate("x"));
}

TEST(ClientSSLConfiguration, CopyFixesTheEitherModeAndKeepsTheSettings) {
  Err err;
  ClientSSLConfiguration either(err, 0x4 | ClientSSLConfiguration::CheckServerCertificate);
  ASSERT_TRUE(either.setCALocations(err, (std::string(MORVO_NETWORKING_RESOURCE_DIR) + "/morvo_cacert.pem").c_str(), nullptr));
  either.setVerifyDepth(4);
  // The argument replaces the type bit 0x4 and keeps 0x8: 1 gives 0x2 | 0x8 = 0xA, 0 gives 0x1 |
  // 0x8 = 0x9, and -1 leaves 0xC. The 0x9 copy still has a context, unlike a configuration
  // constructed with 0x1.
  struct Case {
    int useTls;
    uint32_t flags;
    bool context;
  } cases[] = {{1, 0xA, true}, {0, 0x9, true}, {-1, 0xC, true}};
  for (const Case& c : cases) {
    std::unique_ptr<ClientSSLConfiguration> copy(either.makeCopy(c.useTls));
    EXPECT_EQ(copy->getFlags(), c.flags) << c.useTls;
    ASSERT_EQ(copy->getContext() != nullptr, c.context);
    EXPECT_NE(copy->getContext(), either.getContext());
    EXPECT_STREQ(copy->getCAFile().ptr(), either.getCAFile().ptr());
    EXPECT_EQ(copy->getVerifyDepth(), 4);
    // The depth must have reached the copy's own OpenSSL context, not just the stored setting.
    EXPECT_EQ(SSL_CTX_get_verify_depth(copy->getContext()), 4);
  }
  ClientSSLConfiguration* deleted = either.makeCopy(-1);
  // Delete() also sets the caller's pointer to null.
  ClientSSLConfiguration::Delete(deleted);
  EXPECT_EQ(deleted, nullptr);
}

TEST(ServerSSLConfiguration, StoresExistingFilesByKind) {
  ServerSSLConfiguration config;
  EXPECT_EQ(config.getOptions(), 0x06000000);
  const std::string file = std::string(MORVO_NETWORKING_RESOURCE_DIR) + "/morvo_cacert.pem";
  Err err;
  EXPECT_TRUE(config.setCertificate(err, ServerSSLConfiguration::CAFile, file.c_str()));
  EXPECT_STREQ(config.getPath(ServerSSLConfiguration::CAFile), file.c_str());
  EXPECT_FALSE(config.setCertificate(err, 4, file.c_str()));
  EXPECT_EQ(err.getCode(), ErrInvalidArgument);
  EXPECT_STREQ(err.getErrMsg(), "certfile=4 unsupported here");
  // A fresh Err is used because err still holds the failure from above.
  Err missing;
  EXPECT_FALSE(config.setCertificate(missing, ServerSSLConfiguration::CAFile, "/nonexistent/x.pem"));
  EXPECT_EQ(missing.getCode(), ErrFile);
  EXPECT_STREQ(missing.getErrMsg(), "certfile=3 file /nonexistent/x.pem does not exist");
  // The failed call left the path stored earlier in place.
  EXPECT_STREQ(config.getPath(ServerSSLConfiguration::CAFile), file.c_str());
}

}  // namespace
}  // namespace Morvo::Networking
