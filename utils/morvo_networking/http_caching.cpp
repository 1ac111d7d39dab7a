/*
 * Keeps a local copy of an HTTP resource and downloads it again once the copy is missing or too
 * old. init() judges age by the file's modification time, and otherwise runs one blocking GET and
 * writes the body over the local path. The response is held in memory in full before the file is
 * opened, so a failed request or a status other than 200 leaves an older copy as it was.
 */
#include "morvo_networking/http_caching.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include <kutils/files/file_utils.h>
#include <kutils/files/path_text.h>
#include <kutils/files/temp_files.h>

#include "morvo_networking/http_client.h"

namespace Morvo::Networking {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

struct SyncResultDeleter {
  void operator()(HttpSyncResult* result) const { HttpSyncResult::Delete(result); }
};

}  // namespace

CachedHttpFile::CachedHttpFile(const char* url, const char* relativePath, int maxAgeHours)
    : m_url(url),
      m_localPath(KUtils::joinPath(KUtils::getWorkDirectory().ptr(), relativePath)),
      m_maxAgeHours(maxAgeHours) {}

Err CachedHttpFile::init() {
  const char* localPath = m_localPath.ptr();
  const int64_t modified = localPath && *localPath ? KUtils::getFileModificationTime(localPath) : 0;
  // A modification time of 0 forces a download. With a limit of 2 hours a file 7200 seconds old is
  // still used and one of 7201 is not.
  if (modified != 0 && static_cast<int64_t>(m_maxAgeHours) * 3600 >= std::time(nullptr) - modified) return Err();

  Err err;
  HttpClient client;
  KUtils::CharString path;
  if (!client.setServerFromUrl(err, m_url.ptr(), &path)) return err;
  const timeval timeout{m_timeoutMs / 1000, (m_timeoutMs % 1000) * 1000};
  client.setRequestTimeout(err, &timeout);
  client.setSyncDeadline(static_cast<uint32_t>(m_timeoutMs) * kDeadlineTimeouts);
  const std::unique_ptr<HttpSyncResult, SyncResultDeleter> result(
      client.requestSync(err, path.length() > 0 ? path.ptr() : "/", HttpClient::Get, nullptr));
  if (!result) return err;
  if (result->errorType != 0) {
    MORVO_ERR(err, ErrRemote, "%s", result->getUserErrorMsg().ptr());
    return err;
  }
  if (result->status != 200) {
    MORVO_ERR(err, ErrRemote, "Bad http server response code(%d) - %s.", result->status,
              result->getUserErrorMsg().ptr() ? result->getUserErrorMsg().ptr() : "");
    return err;
  }

  const KUtils::CharString directory = KUtils::getPathDirectory(localPath);
  if (directory.length() > 0) {
    if (KUtils::ErrorCode created = KUtils::createPath(directory.ptr())) {
      err.setError(ErrFile, created);
      return err;
    }
  }
  std::unique_ptr<FILE, FileCloser> file(KUtils::fopenUtf8(localPath, "wb"));
  if (!file) {
    MORVO_ERR(err, ErrFile, "Can't open the cache file - %s.", localPath);
    return err;
  }
  const auto length = static_cast<size_t>(result->bodyLength > 0 ? result->bodyLength : 0);
  const size_t written = length ? std::fwrite(result->body, 1, length, file.get()) : 0;
  // fflush() is checked because a full disk may show only when stdio's buffer is written out. A
  // partial file has to go: its new modification time would pass for a fresh copy at the next
  // init().
  if (written < length || std::fflush(file.get()) != 0) {
    file.reset();
    if (KUtils::ErrorCode deleted = KUtils::deleteFile(localPath))
      err.setError(ErrRemote, deleted);
    else
      MORVO_ERR(err, ErrRemote, "Can't write the cache file - %s.", localPath);
  }
  return err;
}

}  // namespace Morvo::Networking
