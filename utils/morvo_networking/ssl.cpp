/*
 * Holds TLS settings for both ends of a connection: the client class owns an OpenSSL context plus
 * flags, the server class an evhtp_ssl_cfg with file paths and protocol options. A client
 * configuration takes its flags first and then, unless the remote is plain, a context, without
 * which the CA and depth setters do nothing. makeCopy shares no context but builds a fresh one and
 * replays the remembered CA paths and depth.
 */
#include "morvo_networking/ssl.h"

#include <evhtp/evhtp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"

namespace Morvo::Networking {

namespace {

constexpr long kServerProtocolOptions = 0x06000000;  // no SSL 3.0, no TLS 1.0

bool validRemoteType(uint32_t flags) {
  const uint32_t mode = flags & ClientSSLConfiguration::RemoteTypeMask;
  return mode == ClientSSLConfiguration::RemotePlain || mode == ClientSSLConfiguration::RemoteTLS ||
         mode == ClientSSLConfiguration::RemoteEither;
}

// An empty path counts as absent, since OpenSSL recognises a missing location by null alone.
const char* orNull(const KUtils::CharString& text) { return text.ptr() && *text.ptr() ? text.ptr() : nullptr; }

char* copyOrNull(const char* text) { return text ? strdup(text) : nullptr; }

}  // namespace

ClientSSLConfiguration::ClientSSLConfiguration(Err& err, uint32_t flags) {
  if (!setOptions(err, flags) || (flags & RemotePlain)) return;
  if (!createContext()) MORVO_ERR(err, ErrOpenSSL, "SSL_CTX_new() failed for http client context");
}

ClientSSLConfiguration::~ClientSSLConfiguration() { SSL_CTX_free(m_context); }

void ClientSSLConfiguration::Delete(ClientSSLConfiguration*& configuration) {
  delete configuration;
  configuration = nullptr;
}

bool ClientSSLConfiguration::createContext() {
  m_context = SSL_CTX_new(TLS_client_method());
  return m_context != nullptr;
}

bool ClientSSLConfiguration::setOptions(Err& err, uint32_t flags) {
  if (err.hasError()) return false;
  if (!validRemoteType(flags))
    return MORVO_ERR(err, ErrInvalidArgument, "Exactly one remote type option must be provided");
  m_flags = flags;
  return true;
}

mgbool ClientSSLConfiguration::setCALocations(Err& err, const char* file, const char* dir) {
  if (err.hasError() || !m_context || (!file && !dir)) return false;
  // Remembered before loading, so makeCopy repeats these locations even if this load fails.
  m_caFile = KUtils::CharString(file);
  m_caDirectory = KUtils::CharString(dir);
  if (SSL_CTX_load_verify_locations(m_context, file, dir) != 1)
    return MORVO_ERR(err, ErrOpenSSL, "SSL_CTX_load_verify_locations() failed for http client context.");
  return true;
}

mgbool ClientSSLConfiguration::addCACertificate(const void* pem) {
  if (!m_context || !pem) return false;
  // With -1 OpenSSL measures the text by strlen, so pem must end in a NUL. Only its first
  // certificate is read.
  BIO* bio = BIO_new_mem_buf(pem, -1);
  if (!bio) return false;
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!certificate) return false;
  const bool added = X509_STORE_add_cert(SSL_CTX_get_cert_store(m_context), certificate) == 1;
  // The store holds its own reference, so this releases just the local one.
  X509_free(certificate);
  return added;
}

void ClientSSLConfiguration::setVerifyDepth(uint32_t depth) {
  if (!m_context) return;
  m_verifyDepth = static_cast<int32_t>(depth);
  SSL_CTX_set_verify_depth(m_context, static_cast<int>(depth));
}

// Tells whether the certificate is signed with its own key. X509_verify may return a negative
// value on failure, hence the comparison with 1.
mgbool ClientSSLConfiguration::verifySelfSignedCert(const void* x509) const {
  if (!(m_flags & AcceptSelfSigned) || !x509) return false;
  auto* certificate = static_cast<X509*>(const_cast<void*>(x509));
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  return key && X509_verify(certificate, key) == 1;
}

// The caller owns the result, which may lack a context because errors are dropped. useTls settles
// RemoteEither only: 1 gives RemoteTLS, 0 RemotePlain, and a negative value leaves it open.
ClientSSLConfiguration* ClientSSLConfiguration::makeCopy(int useTls) const {
  auto* copy = new ClientSSLConfiguration;
  Err ignored;
  const bool valid = copy->setOptions(ignored, m_flags);
  if (valid && !(m_flags & RemotePlain)) copy->createContext();
  copy->m_flags = m_flags;
  if ((m_flags & RemoteTypeMask) == RemoteEither && useTls >= 0)
    copy->m_flags = (m_flags & ~RemoteTypeMask) | (useTls ? RemoteTLS : RemotePlain);
  if (copy->m_context) {
    if (orNull(m_caFile) || orNull(m_caDirectory)) copy->setCALocations(ignored, orNull(m_caFile), orNull(m_caDirectory));
    copy->m_verifyDepth = m_verifyDepth;
    SSL_CTX_set_verify_depth(copy->m_context, m_verifyDepth);
  }
  return copy;
}

mgbool ClientSSLConfiguration::checkServerCertificate(SSL* ssl, const char* host) const {
  if (!ssl) return false;
  // Borrowed, so not freed here. The null test must precede the verify result, which is X509_V_OK
  // when the peer sent no certificate.
  X509* certificate = SSL_get0_peer_certificate(ssl);
  if (!certificate) return false;
  const long result = SSL_get_verify_result(ssl);
  const bool trusted =
      result == X509_V_OK || (result == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT && verifySelfSignedCert(certificate));
  // An accepted self-signed certificate must still match the host, and a missing host is a
  // failure.
  if (!trusted || !host || !*host) return false;
  // An address literal is checked as an address, anything else as a name.
  if (X509_check_ip_asc(certificate, host, 0) == 1) return true;
  return X509_check_host(certificate, host, 0, 0, nullptr) == 1;
}

// Zeroed memory leaves the paths null, so the destructor can free them whether set or not.
ServerSSLConfiguration::ServerSSLConfiguration() : m_config(static_cast<evhtp_ssl_cfg*>(std::calloc(1, sizeof(evhtp_ssl_cfg)))) {
  m_config->ssl_opts = kServerProtocolOptions;
}

ServerSSLConfiguration::~ServerSSLConfiguration() {
  std::free(m_config->pemfile);
  std::free(m_config->privfile);
  std::free(m_config->cafile);
  std::free(m_config);
}

// The stored path changes after the checks have passed, so a failed call keeps the earlier one.
// stat follows symbolic links: a link to a regular file passes, a directory does not.
bool ServerSSLConfiguration::setCertificate(Err& err, uint32_t kind, const char* path) {
  if (err.hasError()) return false;
  char** stored = field(kind);
  if (!stored) return MORVO_ERR(err, ErrInvalidArgument, "certfile=%u unsupported here", kind);
  const KUtils::CharString native = MiscUtils::pathToNativeForm(path);
  struct stat st;
  if (!native.ptr() || ::stat(native.ptr(), &st) != 0 || !S_ISREG(st.st_mode))
    return MORVO_ERR(err, ErrFile, "certfile=%d file %s does not exist", static_cast<int>(kind), path ? path : "");
  std::free(*stored);
  *stored = copyOrNull(native.ptr());
  return true;
}

char** ServerSSLConfiguration::field(uint32_t kind) const {
  return kind == CertificateFile  ? &m_config->pemfile
         : kind == PrivateKeyFile ? &m_config->privfile
         : kind == CAFile         ? &m_config->cafile
                                  : nullptr;
}

// The configuration keeps ownership; the next successful setCertificate of the same kind frees
// this string.
const char* ServerSSLConfiguration::getPath(uint32_t kind) const {
  char** path = field(kind);
  return path ? *path : nullptr;
}

long ServerSSLConfiguration::getOptions() const { return m_config->ssl_opts; }

}  // namespace Morvo::Networking
