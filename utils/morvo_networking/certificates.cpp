/*
 * Makes an RSA key and a self-signed X.509 certificate with OpenSSL, writes them as PEM files, and
 * wraps OpenSSL big numbers, keys and MD5 contexts in owning objects. The certificate object works
 * in steps: a key comes first, a certificate is then signed with it, and saving needs whichever
 * part it is asked to write. Flag bits record which parts are present. A step called with an error
 * already set does nothing and returns false.
 */
#include "morvo_networking/certificates.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <kutils/files/file_utils.h>

#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"

namespace Morvo::OpenSSL {

namespace {

enum CertificateFlags : uint32_t { HoldsKey = 1, HoldsCertificate = 2 };

// Takes the oldest entry off this thread's OpenSSL error queue; 0 means the queue was empty.
unsigned firstSslError() { return static_cast<unsigned>(ERR_get_error()); }

// NotOpened means no byte was written, Failed that writing, closing or renaming went wrong; either
// way the target keeps its former content.
enum class Written { Done, NotOpened, Failed };

// Writes a file anew: a fresh file beside the target, created owner-only and
// never one that existed, is renamed over the target once complete, so an
// existing file or link at the path is replaced, never written through.
template <class Write>
Written writeFileAnew(const char* path, bool ownerOnly, Write write) {
  const KUtils::CharString native = Networking::MiscUtils::pathToNativeForm(path);
  if (!native.ptr()) return Written::NotOpened;
  // The temporary name must share the target's directory, since rename cannot cross file systems.
  // mkostemp overwrites the six X characters in place.
  std::string temporary = std::string(native.ptr()) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Written::NotOpened;
  // mkostemp creates the file with mode 0600, so just the certificate, which is public, needs
  // widening.
  if (!ownerOnly) ::fchmod(fd, 0644);
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return Written::NotOpened;
  }
  const bool written = write(file);
  // Closing flushes the buffered bytes, so a full disk may show up only here; it runs even after a
  // failed write so that the descriptor is released.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), native.ptr()) != 0) {
    ::unlink(temporary.c_str());
    return Written::Failed;
  }
  return Written::Done;
}

}  // namespace

BigNum::BigNum(BigNum&& other) noexcept : m_number(std::exchange(other.m_number, nullptr)) {}

BigNum::~BigNum() { BN_free(m_number); }

bool BigNum::setWord(uint64_t value) {
  if (!m_number) m_number = BN_new();
  return m_number && BN_set_word(m_number, value) == 1;
}

void KeyPair::reset() {
  EVP_PKEY_free(m_key);
  m_key = nullptr;
}

// Takes ownership of key. It must not be the key already held, because reset frees that one first.
void KeyPair::take(EVP_PKEY* key) {
  reset();
  m_key = key;
}

HashMD5::HashMD5() : m_context(EVP_MD_CTX_new()) { reset(); }

HashMD5::~HashMD5() { EVP_MD_CTX_free(m_context); }

void HashMD5::reset() {
  EVP_MD_CTX_reset(m_context);
  EVP_DigestInit_ex(m_context, EVP_md5(), nullptr);
}

void HashMD5::update(const void* bytes, uint32_t length) {
  if (length) EVP_DigestUpdate(m_context, bytes, length);
}

// Finishing ends the computation, so reset must come before further updates. digest needs room for
// 16 bytes; a null one leaves the running hash unfinished.
void HashMD5::getHash(uint8_t* digest) {
  if (!digest) return;
  unsigned int size = 0;
  EVP_DigestFinal_ex(m_context, digest, &size);
}

void HashMD5::calculate(const void* bytes, uint32_t length, uint8_t* digest) {
  HashMD5 hash;
  hash.update(bytes, length);
  hash.getHash(digest);
}

X509Certificate::~X509Certificate() { X509_free(m_certificate); }

// The old key is dropped before generation starts, so after a failure the object holds no key.
bool X509Certificate::generateRSAPrivateKey(Err& err, int bits) {
  if (err.hasError()) return false;
  m_key.reset();
  m_flags &= ~HoldsKey;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  BigNum exponent;
  // The chain stops at the first failure, so a null context is never used. The set1 call copies
  // the exponent, which leaves the local BigNum its own to free.
  const bool ok = context && exponent.setWord(RSA_F4) && EVP_PKEY_keygen_init(context) == 1 &&
                  EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) == 1 &&
                  EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, exponent.get()) == 1 &&
                  EVP_PKEY_keygen(context, &key) == 1;
  EVP_PKEY_CTX_free(context);
  if (!ok) {
    EVP_PKEY_free(key);
    return MORVO_ERR(err, ErrOpenSSL, "RSA_generate_key_ex failed with code %u", firstSslError());
  }
  m_key.take(key);
  m_flags |= HoldsKey;
  return true;
}

bool X509Certificate::generateSelfSignedX509ServerCert(Err& err, int days, const char* country,
                                                       const char* organisation, const char* commonName) {
  if (err.hasError()) return false;
  if (!(m_flags & HoldsKey)) return MORVO_ERR(err, ErrInvalidArgument, "a private key must be generated first");
  if (m_flags & HoldsCertificate)
    return MORVO_ERR(err, ErrInvalidArgument, "the object already contains a x509 certificate");
  X509* certificate = X509_new();
  bool ok = certificate != nullptr;
  if (ok) {
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    // Seconds are computed as long: 365 days give 31536000, while 30000 days give 2592000000, past
    // a 32-bit int.
    X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(days) * 86400);
    X509_set_pubkey(certificate, m_key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    const std::pair<const char*, const char*> entries[] = {{"C", country}, {"O", organisation}, {"CN", commonName}};
    for (const auto& [field, value] : entries)
      X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value ? value : ""),
                                 -1, -1, 0);
    // Issuer equals subject in a self-signed certificate. It has to be set before signing, since
    // the signature covers it.
    X509_set_issuer_name(certificate, name);
    ok = X509_sign(certificate, m_key.get(), EVP_sha1()) > 0;
  }
  if (!ok) {
    X509_free(certificate);
    return MORVO_ERR(err, ErrOpenSSL, "X509_sign failed with code %u", firstSslError());
  }
  m_certificate = certificate;
  m_flags |= HoldsCertificate;
  return true;
}

bool X509Certificate::saveToPEMFiles(Err& err, const char* keyPath, const char* passPhrase,
                                     const char* certificatePath) {
  if (err.hasError()) return false;
  // Both parts are checked before either file is touched. A null path skips its part; a key
  // already written stays when the certificate then fails.
  if (keyPath && !(m_flags & HoldsKey))
    return MORVO_ERR(err, ErrInvalidArgument, "the object does not contain the server key pair");
  if (certificatePath && !(m_flags & HoldsCertificate))
    return MORVO_ERR(err, ErrInvalidArgument, "the object does not contain underlying OpenSSL X509 certificate");
  if (keyPath) {
    // Cipher and pass phrase are both set or both null, so OpenSSL never falls back to prompting
    // for one; without them the key is stored unencrypted.
    const EVP_CIPHER* cipher = passPhrase ? EVP_des_ede3_cbc() : nullptr;
    const int length = passPhrase ? static_cast<int>(std::strlen(passPhrase)) : 0;
    const Written key = writeFileAnew(keyPath, true, [&](FILE* file) {
      return PEM_write_PrivateKey(file, m_key.get(), cipher, reinterpret_cast<const unsigned char*>(passPhrase),
                                  length, nullptr, nullptr) == 1;
    });
    if (key == Written::NotOpened) return MORVO_ERR(err, ErrFile, "Could not open %s for writing", keyPath);
    if (key == Written::Failed)
      return MORVO_ERR(err, ErrOpenSSL, "PEM_write_PrivateKey failed with code %u", firstSslError());
  }
  if (certificatePath) {
    const Written certificate =
        writeFileAnew(certificatePath, false, [&](FILE* file) { return PEM_write_X509(file, m_certificate) == 1; });
    if (certificate == Written::NotOpened)
      return MORVO_ERR(err, ErrFile, "Could not open %s for writing", certificatePath);
    if (certificate == Written::Failed)
      return MORVO_ERR(err, ErrOpenSSL, "PEM_write_X509 failed with code %u", firstSslError());
  }
  return true;
}

}  // namespace Morvo::OpenSSL
