#pragma once
// Owners of OpenSSL objects: a big number, a private key, an MD5 computation
// and a self-signed server certificate generator that writes PEM files.

#include <cstdint>

#include "morvo_networking/export.h"

typedef struct bignum_st BIGNUM;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct x509_st X509;

namespace Morvo {
class Err;
}

namespace Morvo::OpenSSL {

class MORVO_API BigNum {
 public:
  BigNum() = default;
  BigNum(BigNum&& other) noexcept;
  ~BigNum();
  BigNum(const BigNum&) = delete;
  BigNum& operator=(const BigNum&) = delete;
  bool setWord(uint64_t value);
  BIGNUM* get() const { return m_number; }

 private:
  BIGNUM* m_number = nullptr;
};

class MORVO_API KeyPair {
 public:
  KeyPair() = default;
  ~KeyPair() { reset(); }
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  void reset();
  void take(EVP_PKEY* key);
  EVP_PKEY* get() const { return m_key; }

 private:
  EVP_PKEY* m_key = nullptr;
};

class MORVO_API HashMD5 {
 public:
  static constexpr int kDigestBytes = 16;
  HashMD5();
  ~HashMD5();
  HashMD5(const HashMD5&) = delete;
  HashMD5& operator=(const HashMD5&) = delete;
  void reset();
  void update(const void* bytes, uint32_t length);
  void getHash(uint8_t* digest);
  static void calculate(const void* bytes, uint32_t length, uint8_t* digest);

 private:
  EVP_MD_CTX* m_context;
};

class MORVO_API X509Certificate {
 public:
  X509Certificate() = default;
  ~X509Certificate();
  X509Certificate(const X509Certificate&) = delete;
  X509Certificate& operator=(const X509Certificate&) = delete;

  bool generateRSAPrivateKey(Err& err, int bits);
  bool generateSelfSignedX509ServerCert(Err& err, int days, const char* country, const char* organisation,
                                        const char* commonName);
  // The key file is created readable by its owner only.
  bool saveToPEMFiles(Err& err, const char* keyPath, const char* passPhrase, const char* certificatePath);
  X509* getCertificate() const { return m_certificate; }
  EVP_PKEY* getKey() const { return m_key.get(); }

 private:
  KeyPair m_key;
  uint32_t m_flags = 0;
  X509* m_certificate = nullptr;
};

}  // namespace Morvo::OpenSSL
