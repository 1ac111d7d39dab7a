#pragma once
// TLS settings: how an HTTP client talks to a server (plain, TLS or either,
// with the server certificate checked), and the certificate, key and CA files
// with which the HTTP server makes its listeners HTTPS listeners.

#include <cstdint>

#include <kutils/strings/charstring.h>

#include "morvo_networking/export.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
struct evhtp_ssl_cfg;

namespace Morvo {
class Err;
}

namespace Morvo::Networking {

class MORVO_API ClientSSLConfiguration {
 public:
  enum Flags : uint32_t {
    RemotePlain = 0x1,
    RemoteTLS = 0x2,
    RemoteEither = 0x4,
    RemoteTypeMask = 0x7,
    CheckServerCertificate = 0x8,
    AcceptSelfSigned = 0x10,
  };

  ClientSSLConfiguration(Err& err, uint32_t flags);
  ~ClientSSLConfiguration();
  ClientSSLConfiguration(const ClientSSLConfiguration&) = delete;
  ClientSSLConfiguration& operator=(const ClientSSLConfiguration&) = delete;
  static void Delete(ClientSSLConfiguration*& configuration);

  bool setOptions(Err& err, uint32_t flags);
  mgbool setCALocations(Err& err, const char* file, const char* dir);
  mgbool addCACertificate(const void* pem);
  void setVerifyDepth(uint32_t depth);
  mgbool verifySelfSignedCert(const void* x509) const;
  // A copy with its own context; useTls 1 or 0 fixes an "either" mode to TLS
  // or plain, a negative value keeps it.
  ClientSSLConfiguration* makeCopy(int useTls) const;
  // Whether an established TLS connection may be used: the server's
  // certificate is checked against `host` (a name or an address literal).
  // The check is made whenever TLS is used.
  mgbool checkServerCertificate(SSL* ssl, const char* host) const;

  SSL_CTX* getContext() const { return m_context; }
  uint32_t getFlags() const { return m_flags; }
  int32_t getVerifyDepth() const { return m_verifyDepth; }
  const KUtils::CharString& getCAFile() const { return m_caFile; }
  const KUtils::CharString& getCADirectory() const { return m_caDirectory; }

 private:
  ClientSSLConfiguration() = default;
  bool createContext();

  SSL_CTX* m_context = nullptr;
  uint32_t m_flags = 0;
  int32_t m_verifyDepth = 0;
  KUtils::CharString m_caFile;
  KUtils::CharString m_caDirectory;
};

class MORVO_API ServerSSLConfiguration {
 public:
  enum Kind : uint32_t { CertificateFile = 1, PrivateKeyFile = 2, CAFile = 3 };

  ServerSSLConfiguration();
  ~ServerSSLConfiguration();
  ServerSSLConfiguration(const ServerSSLConfiguration&) = delete;
  ServerSSLConfiguration& operator=(const ServerSSLConfiguration&) = delete;

  bool setCertificate(Err& err, uint32_t kind, const char* path);
  evhtp_ssl_cfg* getConfig() const { return m_config; }
  const char* getPath(uint32_t kind) const;
  long getOptions() const;

 private:
  char** field(uint32_t kind) const;
  evhtp_ssl_cfg* m_config;
};

}  // namespace Morvo::Networking
