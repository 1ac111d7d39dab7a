// The server's side of asset transfer: fetching a missing file from the
// client into the asset cache, verifying cached copies by hash, asset and
// file lists, and cleaning up after a session. Every file the server writes
// or deletes lies inside its asset cache folder.

#include <glob.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kelo_dr1/debugger_console.h"
#include "kelo_dr1/render_server.h"
#include "kutils/files/file_utils.h"
#include "kutils/streams/pfile_stream.h"

namespace KeloDR {
namespace {

// The kernel thread id travels as param1 of TM_START_ASSET, so getAsset and handleStartAsset must
// both take it from here for their comparison to work.
int32_t currentThreadId() { return static_cast<int32_t>(gettid()); }

// head() is read only when an error is set; an empty code yields the fixed text instead, so the
// result can go into a message either way.
std::string errorText(const KUtils::ErrorCode& error) {
  return error ? std::string(error.head()->message) : std::string("error getting error");
}

// A nonzero create is passed on by getAsset, which is about to write there; the other callers pass
// 0 because they only need the name.
std::string cacheFolder(int create) {
  char folder[1024];
  KUtils::getAssetsCacheFolder(folder, sizeof folder, create);
  return folder;
}

// The path is normalized as text, without looking at the disk, so it also works for a file that
// does not exist yet. With folder /cache, the path /cache/../etc/x becomes /etc/x and fails,
// /cache2/x fails because the character after the folder name is not a slash, and /cache/ alone
// fails because nothing follows it. The folder itself is compared as given, so it must already be
// in normal form.
bool insideFolder(const std::string& path, const std::string& folder) {
  const std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  return !folder.empty() && normal.size() > folder.size() + 1 && normal.compare(0, folder.size(), folder) == 0 &&
         normal[folder.size()] == '/';
}

}  // namespace

void RenderServer::enableAssetsTransfer(bool on) {
  // getAsset holds this lock while it transfers, so a switch made from another thread takes effect
  // between transfers and not in the middle of one.
  KUtils::CriticalSectionGuard guard(assetLock_);
  debuggerConsole().print(on ? "[KeloServer] enableAssetsTransfer\n" : "[KeloServer] disableAssetsTransfer\n");
  assetsTransfer_ = on ? 1 : 0;
}

size_t RenderServer::receivedFileCount() {
  KUtils::CriticalSectionGuard guard(assetLock_);
  return receivedFiles_.size();
}

void RenderServer::takeEffectiveCacheLimits() {
  KUtils::KeloSequenceData* sequence = renderer_ != nullptr ? renderer_->getSequenceData() : nullptr;
  const KUtils::DRCacheLimits* limits = sequence != nullptr ? sequence->cacheLimits() : nullptr;
  // A client value below 256 gives way to the limit in the renderer's sequence data, if that has a
  // nonzero type. From 256 up the client's own limit wins: 0x102 gives type 2 whatever the
  // sequence says. The client also decides when the sequence has no limit.
  if (clientLimits_[0].load() < 256 && limits != nullptr && limits->limitType != 0) {
    limitType_ = limits->limitType;
    limitValue_ = limits->limitValue;
  } else {
    limitType_ = static_cast<uint32_t>(clientLimits_[0].load()) & 0xFF;
    // The second client word carries the bits of a float, not a number to convert: 0x3F800000
    // means 1.0.
    limitValue_ = std::bit_cast<float>(clientLimits_[1].load());
  }
}

// Ends a session's hold on its files in one of two ways: without kKeepCachedAssets the received
// files are deleted, with it they stay on disk and the cache limits are applied to the files of
// this port.
void RenderServer::cleanUpAssets(bool forced) {
  KUtils::CriticalSectionGuard guard(assetLock_);
  const bool keep = (clientVersion_.load() & kKeepCachedAssets) != 0;
  if (!keep) {
    std::vector<std::string> kept;
    for (const std::string& file : receivedFiles_) {
      if (KUtils::deleteFile(file.c_str())) {
        log(kLogWarning, "Failed to delete asset %s", file.c_str());
        // A file that could not be deleted stays listed so that a later call tries again; a forced
        // call gives up on it.
        if (!forced) kept.push_back(file);
      } else {
        log(kLogInfo, "Asset \"%s\" was deleted", file.c_str());
      }
    }
    receivedFiles_.swap(kept);
    return;
  }
  // Kept files belong to the cache from now on.
  receivedFiles_.clear();
  if (limitType_ == 0) return;
  debuggerConsole().print("cachedAssetsLimitType: %d\n", static_cast<int>(limitType_));
  char pattern[1024];
  // The prefix matches the one cacheFileName writes, so port 7 looks for 00007_*.* and leaves the
  // files of servers on other ports alone.
  std::snprintf(pattern, sizeof pattern, "%s/%05d_*.*", cacheFolder(0).c_str(), port_);
  KUtils::Table<KUtils::CharString> files;
  glob_t found{};
  if (glob(pattern, 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) files.append(KUtils::CharString(found.gl_pathv[i]));
  }
  // found starts zeroed, so it can be freed even when glob matched nothing.
  globfree(&found);
  cached_.applyAssetsCacheLimitations(progress_, files, limitType_, limitValue_);
}

// The message serves as the format string, with at most one %s, which receives the client path.
// Any other percent sign in it would be read as a conversion, so texts holding paths must not be
// passed as the message. Callers that only ask for a path get no report.
void RenderServer::failAsset(const char* clientPath, const std::string& message, int pathOnly) {
  if (pathOnly != 0) return;
  char text[512];
  std::snprintf(text, sizeof text, message.c_str(), clientPath);
  log(kLogWarning, "%s", text);
  sendServerText(text, 0);
}

// Sends the client one hash request and waits for the answer, which arrives through hashes_.
// Status is 0 on success, 1 for a null path, 2 for an unusable answer, 3 when sending or waiting
// failed and 4 after an abort; a failing hashes_ call passes on its own code. The result is a
// copy, so later changes to hashes_ do not touch it.
std::vector<uint8_t> RenderServer::requestClientHash(const char* clientPath, uint32_t method, int& status) {
  if (clientPath == nullptr) {
    status = 1;
    return {};
  }
  // There is one hashEvent_ and one pending result in hashes_, so only one request may be under
  // way at a time.
  std::lock_guard<std::mutex> hashGuard(hashLock_);
  if (abort_.load() != 0) {
    status = 4;
    return {};
  }
  const std::vector<uint8_t> request = makeHashRequest(clientPath, method);
  std::unique_lock<KUtils::CriticalSection> send(sendLock_);
  // The reset must come before the post; afterwards it could wipe out the signal of a quick reply
  // and leave the wait hanging.
  hashEvent_.reset();
  if (postMessage(client_.load(), TM_GET_ASSET_HASH, 0, 0, 0, request.data(), static_cast<int32_t>(request.size()))) {
    status = 3;
    return {};
  }
  if (waitForEvent(send, hashEvent_) == 0) {
    status = 3;
    return {};
  }
  int result = 0;
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  if (!hashes_.getDRResult(&result, &length, &bytes) || bytes == nullptr || length == 0 || result != 0) {
    status = 2;
    return {};
  }
  status = hashes_.setHash(clientPath, static_cast<int>(method), length, bytes);
  if (status == 0) status = hashes_.getHash(clientPath, static_cast<int>(method), &length, &bytes, 1);
  if (status != 0) return {};
  return std::vector<uint8_t>(bytes, bytes + length);
}

// Method 0 compares modification times and tolerates a small difference; methods 1 and 2 need
// identical hash bytes. A failure on either side counts as a mismatch, which makes getAsset fetch
// the file again.
bool RenderServer::verifyCachedCopy(const std::string& clientPath, const std::string& localPath) {
  int method = 0;
  const char* value = std::getenv("KELO_ASSETS_VERIFICATION_METHOD");
  // An unset, unreadable or negative value falls back to method 0 silently; 3 or more does so with
  // a warning.
  if (value == nullptr || std::sscanf(value, "%d", &method) != 1 || method < 0) method = 0;
  if (method >= 3) {
    log(kLogWarning, "The value of KELO_ASSETS_VERIFICATION_METHOD is out of range.");
    method = 0;
  }
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  if (hashes_.getHash(localPath.c_str(), method, &length, &bytes, 1) != 0) return false;
  // Copied before the client is asked, because requestClientHash writes to hashes_, where these
  // bytes come from.
  const std::vector<uint8_t> local(bytes, bytes + length);
  int status = 0;
  const std::vector<uint8_t> remote = requestClientHash(clientPath.c_str(), static_cast<uint32_t>(method), status);
  if (status != 0) return false;
  if (method != 0) return !local.empty() && local == remote;
  if (local.size() != 8 || remote.size() != 8) return false;
  const auto asTime = [](const std::vector<uint8_t>& b) {
    uint64_t t = 0;
    // The lowest byte comes first, so the loop runs from the last byte down: 10 27 followed by six
    // zero bytes gives 0x2710, or 10000.
    for (int i = 7; i >= 0; --i) t = t << 8 | b[static_cast<size_t>(i)];
    return static_cast<int64_t>(t);
  };
  const int64_t difference = asTime(local) - asTime(remote);
  // Times one unit apart still match: 1000 against 1001 passes, 1000 against 1002 does not.
  return difference > -2 && difference < 2;
}

// On entry path is the client's name for the file; on success it becomes the local name and the
// result is 1. On 0 it is left unchanged. A target picks the name below the port's folder and
// always leads to a transfer attempt, while without one the name comes from cacheFileName and an
// existing copy may be reused. With pathOnly set and no target, the name is returned without
// fetching anything.
int RenderServer::getAsset(KUtils::CharString& path, const char* target, int pathOnly,
                           KUtils::DRTransferListener* listener) {
  if (serving_.load() == 0 || assetsTransfer_.load() == 0 || (clientVersion_.load() & kTransferMissingAssets) == 0 ||
      path.ptr() == nullptr) {
    return 0;
  }
  const std::string clientPath = path.ptr();
  const std::string folder = cacheFolder(1);
  const bool hasTarget = target != nullptr && target[0] != '\0';
  std::string localPath;
  if (hasTarget) {
    localPath = cacheTargetPath(folder.c_str(), port_, target);
    if (localPath.empty()) {
      failAsset(clientPath.c_str(), std::string("Asset target of \"%s\" is outside the asset cache."), pathOnly);
      return 0;
    }
    const KUtils::ErrorCode created =
        KUtils::createPath(std::filesystem::path(localPath).parent_path().generic_string().c_str());
    if (created) {
      const std::string text = "Error creating folder for cached asset " + localPath + " : " + errorText(created);
      log(kLogError, "%s", text.c_str());
      sendServerText(text.c_str(), 0);
      return 0;
    }
  } else {
    localPath = cacheFileName(folder.c_str(), port_, clientPath.c_str());
    // An empty file does not count as a cached copy. The check runs before assetLock_ is taken,
    // since it may have to wait for the client's hash.
    if ((clientVersion_.load() & kKeepCachedAssets) != 0 && KUtils::getFileSize(localPath.c_str()) > 0 &&
        verifyCachedCopy(clientPath, localPath)) {
      KUtils::CriticalSectionGuard guard(assetLock_);
      if (pathOnly == 0) cached_.setAccessTime(localPath.c_str(), 0);
      path.assign(localPath.c_str());
      return 1;
    }
  }

  KUtils::CriticalSectionGuard assets(assetLock_);
  std::string message;
  bool success = false;
  // Checked again under the lock, because transfer may have been switched off while this call
  // verified a copy or waited its turn.
  if (assetsTransfer_.load() == 0) {
    message = "Asset was rejected.";
  } else {
    if (listener != nullptr) listener->transferStarting();
    if (pathOnly != 0 && !hasTarget) {
      success = true;
    } else if (abort_.load() != 0) {
      message.clear();
    } else {
      const std::vector<uint8_t> request = makeAssetRequest(clientPath.c_str(), localPath.c_str());
      std::unique_lock<KUtils::CriticalSection> send(sendLock_);
      assetEvent_.reset();
      assetReceived_ = 0;
      // Set before the post, as handleStartAsset accepts the record only if it names this thread
      // and runs on it. Clearing it after the wait makes a late record go unanswered.
      assetThread_ = currentThreadId();
      (void)postMessage(0, TM_START_ASSET, assetThread_.load(), 0, 0, request.data(),
                        static_cast<int32_t>(request.size()));
      const int signalled = waitForEvent(send, assetEvent_);
      assetThread_ = 0;
      // The event only says that the transfer ended; assetReceived_ says whether the file arrived.
      // A signal without it means failure, and no signal means an abort. In both cases whatever
      // was written is deleted, so no partial file is later taken for a cached copy.
      if (signalled != 0 && assetReceived_.load() != 0) {
        log(kLogInfo, "Asset was received");
        int status = 0;
        const std::vector<uint8_t> hash = requestClientHash(clientPath.c_str(), 0, status);
        if (status == 0 && hash.size() == 8) {
          int64_t t = 0;
          for (int i = 7; i >= 0; --i) t = t << 8 | hash[static_cast<size_t>(i)];
          (void)KUtils::setFileModificationTime(localPath.c_str(), t);
          const int64_t u = KUtils::getFileModificationTime(localPath.c_str());
          // If the file system hands back a shifted time, the file is set again with the shift
          // reversed: wanting 1000 and reading 1003 sets 997, which reads as 1000 if the shift is
          // constant.
          if (u != t) (void)KUtils::setFileModificationTime(localPath.c_str(), 2 * t - u);
          hashes_.setHash(localPath.c_str(), 0, 8, hash.data());
        }
        // Listed so that cleanUpAssets can delete the file at the end of the session.
        receivedFiles_.push_back(localPath);
        success = true;
      } else if (signalled != 0) {
        (void)KUtils::deleteFile(localPath.c_str());
        message = "Asset \"%s\" was not received.";
      } else {
        (void)KUtils::deleteFile(localPath.c_str());
        message = "Asset was aborted.";
      }
    }
  }
  if (!success) {
    failAsset(clientPath.c_str(), message, pathOnly);
    return 0;
  }
  if (pathOnly == 0) cached_.setAccessTime(localPath.c_str(), 0);
  path.assign(localPath.c_str());
  return 1;
}

void RenderServer::handleStartAsset(DRMessage& record) {
  // Only the waiting get-asset of this process may start a transfer.
  if (record.connection != 0 || abort_.load() != 0 || assetsTransfer_.load() == 0 ||
      record.param1 != currentThreadId() || record.param1 != assetThread_.load() || record.param2 != 0) {
    return;
  }
  std::string clientPath;
  std::string serverPath;
  if (!parseAssetRequest(record.data, static_cast<size_t>(record.dataLength), clientPath, serverPath)) {
    // The waiting getAsset must be woken on failure too, with assetReceived_ at 0 before the event
    // is set, so that it reads the failure.
    log(kLogWarning, "Invalid TM_START_ASSET message buffer");
    assetReceived_ = 0;
    assetEvent_.set();
    return;
  }
  uint32_t octets[4];
  clientAddress(octets);
  char client[20];
  std::snprintf(client, sizeof client, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
  log(kLogInfo, "Receiving asset \"%s\" into \"%s\" from %s", clientPath.c_str(), serverPath.c_str(), client);
  DRMessage reply;
  if (receiveStream(reply, client_.load(), kStreamAsset, record.data, static_cast<uint32_t>(record.dataLength)) == 0) {
    assetReceived_ = 0;
    assetEvent_.set();
  }
}

PStream* RenderServer::openAssetSink(const void* request, uint32_t length) {
  std::string clientPath;
  std::string serverPath;
  if (!parseAssetRequest(request, length, clientPath, serverPath)) return nullptr;
  // The server path comes out of a message buffer, so it is checked against the cache folder again
  // before anything is deleted or created.
  if (!insideFolder(serverPath, cacheFolder(0))) return nullptr;
  (void)KUtils::deleteFile(serverPath.c_str());
  // Created afresh: a link put in the asset's place meanwhile is refused,
  // never written through.
  auto* stream = new PFileStream();
  const KUtils::ErrorCode error = stream->open(serverPath.c_str(), PFileStream::GenericWrite, 0,
                                               PFileStream::ModeCreateAlways | PFileStream::FlagCreateNew);
  // The caller takes over the open stream.
  if (!error) return stream;
  delete stream;
  // No data will follow, so getAsset is woken here instead of waiting for a transfer that cannot
  // begin.
  assetReceived_ = 0;
  assetEvent_.set();
  const std::string text = "Cannot receive asset " + clientPath + " " + "Error creating file " + serverPath + " : " +
                           errorText(error) + " [RenderServer::getStream]";
  log(kLogError, "%s", text.c_str());
  sendServerText(text.c_str(), 0);
  return nullptr;
}

// Shared by both list requests. The lock passed in admits one exchange of its kind at a time,
// because each kind has a single event and a single reply text. The reply is copied out under
// replyLock_, which guards it against the thread that stores replies.
int RenderServer::exchangeText(std::mutex& lock, win32::Event& event, int32_t type, const char* text, int32_t length,
                               std::string& reply) {
  std::lock_guard<std::mutex> guard(lock);
  if (abort_.load() != 0) return 0;
  std::unique_lock<KUtils::CriticalSection> send(sendLock_);
  event.reset();
  if (postMessage(client_.load(), type, 0, 0, 0, text, length)) return 0;
  if (waitForEvent(send, event) == 0) return 0;
  std::lock_guard<std::mutex> replies(replyLock_);
  reply = type == TM_GET_ASSETS_LIST ? assetsListReply_ : fileListReply_;
  return 1;
}

int RenderServer::getAssetsList(KUtils::CharString& list, const char* key) {
  if (serving_.load() == 0 || assetsTransfer_.load() == 0 || (clientVersion_.load() & kTransferMissingAssets) == 0 ||
      key == nullptr) {
    return 0;
  }
  std::string reply;
  if (exchangeText(assetsListLock_, assetsListEvent_, TM_GET_ASSETS_LIST, key,
                   static_cast<int32_t>(std::strlen(key) + 1), reply) == 0) {
    return 0;
  }
  list.assign(reply.c_str());
  return 1;
}

int RenderServer::getFileListInDirWildcard(KUtils::Table<KUtils::CharString>& files, const char* pattern) {
  if (pattern == nullptr || pattern[0] == '\0' || serving_.load() == 0 || assetsTransfer_.load() == 0 ||
      (clientVersion_.load() & kTransferMissingAssets) == 0) {
    return 0;
  }
  std::string reply;
  if (exchangeText(fileListLock_, fileListEvent_, TM_GET_FILE_LIST_IN_DIR_WILDCARD, pattern,
                   static_cast<int32_t>(std::strlen(pattern) + 1), reply) == 0) {
    return 0;
  }
  size_t start = 0;
  // Each name must end in a semicolon and empty ones are skipped: "a.png;;b.png;" adds two names,
  // while text after the last semicolon is not added. The table is appended to, not cleared.
  for (size_t end = reply.find(';'); end != std::string::npos; end = reply.find(';', start)) {
    if (end > start) files.append(KUtils::CharString(reply.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return 1;
}

}  // namespace KeloDR
