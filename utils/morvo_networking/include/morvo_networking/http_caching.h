#pragma once
// A file downloaded over HTTP(S) into the networking work directory and
// downloaded again only once it is older than its maximum age.

#include <cstdint>

#include <kutils/strings/charstring.h>

#include "morvo_networking/err.h"
#include "morvo_networking/export.h"

namespace Morvo::Networking {

class MORVO_API CachedHttpFile {
 public:
  // `relativePath` is taken below the work directory.
  CachedHttpFile(const char* url, const char* relativePath, int maxAgeHours);

  // Downloads the file unless the local copy is fresh; an empty Err on
  // success. The server must send something at least every time-out, and
  // the whole download must end within kDeadlineTimeouts time-outs.
  Err init();
  static constexpr int32_t kDefaultTimeoutMs = 5000;
  static constexpr int32_t kDeadlineTimeouts = 6;
  void setTimeoutMs(int32_t milliseconds) { m_timeoutMs = milliseconds; }
  const KUtils::CharString& getLocalPath() const { return m_localPath; }

 private:
  KUtils::CharString m_url;
  KUtils::CharString m_localPath;
  int32_t m_maxAgeHours;
  int32_t m_timeoutMs = kDefaultTimeoutMs;
};

}  // namespace Morvo::Networking
