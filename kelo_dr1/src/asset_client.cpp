// The client's side of asset transfer: it serves hashes, files and lists,
// and only for the files its renderer names as scene assets.

#include <glob.h>

#include <cstring>
#include <string>

#include "kelo_dr1/render_client.h"
#include "kelo_dr1/render_server.h"
#include "kutils/system/environment.h"
#include "kutils/streams/pfile_stream.h"
#include "kutils/reporting/progress_callback.h"

namespace KeloDR {
namespace {

// A file source that remembers which file it reads.
class AssetFileStream final : public PFileStream {
 public:
  // Holds the path after resolving and mapping, so streamFinished can still report which file was
  // sent once the transfer ends.
  explicit AssetFileStream(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// Every file-related answer passes this gate: hashes, wildcard matches and asset streams. A null
// path or a missing renderer counts as "not an asset", so nothing is served then.
bool RenderClient::servesAsset(const char* path) const {
  return path != nullptr && renderer_ != nullptr && renderer_->isSceneAsset(path);
}

void RenderClient::registerAssetsListProvider(KUtils::DRAssetsListProvider* provider, const char* key) {
  if (key == nullptr) return;
  std::lock_guard<std::mutex> guard(providersLock_);
  // A second registration under the same key replaces the first, and a null provider makes the key
  // behave as unknown. The map keeps a bare pointer, so the provider must stay alive while
  // requests can still reach it.
  providers_[key] = provider;
}

void RenderClient::handleAssetHash(DRMessage& record, const char* sender, int port) {
  log(kLogDebug, "Received TM_GET_ASSET_HASH from %s:%d", sender, port);
  markSeen(record.connection);
  uint32_t method = 0;
  std::string requested;
  if (!parseHashRequest(record.data, static_cast<size_t>(record.dataLength), method, requested)) return;
  // Stays 1 for a path that is not a scene asset, so a refused request still gets a reply; only a
  // malformed one gets none.
  uint32_t result = 1;
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  // The test uses the path as the server sent it; expansion and mapping to a local file come
  // afterwards.
  if (servesAsset(requested.c_str())) {
    KUtils::CharString path(requested.c_str());
    KUtils::expandEnvironmentVariables(path);
    if (pathMapper_ != nullptr) pathMapper_->mapPath(path);
    result = static_cast<uint32_t>(hashes_.getHash(path.ptr(), static_cast<int>(method), &length, &bytes, 0));
  }
  const std::vector<uint8_t> reply = makeHashReply(result, result == 0 ? bytes : nullptr, result == 0 ? length : 0);
  (void)postMessage(record.connection, TM_GET_ASSET_HASH, 0, 0, 0, reply.data(), static_cast<int32_t>(reply.size()));
}

void RenderClient::handleAssetsList(DRMessage& record, const char* sender, int port) {
  log(kLogDebug, "Received TM_GET_ASSETS_LIST from %s:%d", sender, port);
  markSeen(record.connection);
  const std::string key = payloadText(record.data, record.dataLength);
  KUtils::CharString list;
  if (!key.empty()) {
    KUtils::DRAssetsListProvider* provider = nullptr;
    {
      // The lock covers the lookup alone. The provider runs without it, so it may register
      // providers itself without deadlocking on this non-recursive mutex.
      std::lock_guard<std::mutex> guard(providersLock_);
      const auto found = providers_.find(key);
      if (found != providers_.end()) provider = found->second;
    }
    if (provider != nullptr) {
      const KUtils::ErrorCode error = provider->getAssetsList(list);
      // Loaded once, so the null test and the call see the same pointer even if the host swaps the
      // log meanwhile.
      if (KUtils::ProgressCallback* log = log_.load(); error && log != nullptr) log->printError(error);
    }
  }
  // An unknown key, or a list without text, is answered with a single NUL byte.
  const char* text = list.ptr() != nullptr ? list.ptr() : "";
  (void)postMessage(record.connection, TM_GET_ASSETS_LIST, 0, 0, 0, text, static_cast<int32_t>(std::strlen(text) + 1));
}

void RenderClient::handleFileList(DRMessage& record, const char* sender, int port) {
  log(kLogDebug, "Received TM_GET_FILE_LIST_IN_DIR_WILDCARD from %s:%d", sender, port);
  markSeen(record.connection);
  const std::string pattern = payloadText(record.data, record.dataLength);
  if (pattern.empty()) return;
  std::string names;
  glob_t found{};
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      // The pattern itself is not checked, so each match must pass the gate before its name leaves
      // this machine.
      if (!servesAsset(found.gl_pathv[i])) continue;
      names.append(found.gl_pathv[i]);
      // Each name ends in a semicolon: /a/x.png and /a/y.png give "/a/x.png;/a/y.png;". No NUL is
      // sent; the message length marks the end.
      names.push_back(';');
    }
  }
  globfree(&found);
  // With no match, or none that is an asset, a lone semicolon keeps the reply from being empty.
  if (names.empty()) names.push_back(';');
  (void)postMessage(record.connection, TM_GET_FILE_LIST_IN_DIR_WILDCARD, 0, 0, 0, names.data(),
                    static_cast<int32_t>(names.size()));
}

PStream* RenderClient::openStream(uint32_t kind, const void* request, uint32_t length) {
  if (kind == kStreamScene) {
    const uint64_t version = sceneRequestVersion(request, length);
    // An empty request skips the version check and goes straight to the scene.
    if (request == nullptr || length == 0 || KUtils::isOtherHostVerCompatible(version) != 0) {
      return scene_ != nullptr ? scene_->sceneStream(request, length) : nullptr;
    }
    log(kLogError,
        "Received request for scene from server using a different Kelo version (%x). Client Kelo version is (%x). "
        "Ignoring request!",
        static_cast<unsigned>(version), static_cast<unsigned>(KUtils::getCurrentDRKeloVersion() & 0xFFFFFF));
    return nullptr;
  }
  if (kind == kStreamGeneric) {
    // A request of 3 bytes is refused here, one of 4 reaches the scene.
    return length > 3 && scene_ != nullptr ? scene_->genericStream(request, length) : nullptr;
  }
  if (kind != kStreamAsset) return nullptr;
  std::string clientPath;
  std::string serverPath;
  if (!parseAssetRequest(request, length, clientPath, serverPath)) return nullptr;
  if (!servesAsset(clientPath.c_str())) {
    log(kLogError, "Cannot send asset %s Error opening file: %s [RenderClient::getStream]", clientPath.c_str(),
        "not an asset of the scene");
    return nullptr;
  }
  KUtils::CharString path(clientPath.c_str());
  KUtils::getKeloAssetManager(renderer_)->resolvePath(path);
  if (pathMapper_ != nullptr) pathMapper_->mapPath(path);
  auto* stream = new AssetFileStream(path.ptr() != nullptr ? path.ptr() : "");
  // Opening here is a probe: an unreadable file is logged and refused before any stream is handed
  // out. On success the stream is returned closed, with its path kept.
  const KUtils::ErrorCode error =
      stream->open(path.ptr(), PFileStream::GenericRead, PFileStream::ShareRead, PFileStream::ModeOpenExisting);
  if (error) {
    delete stream;
    log(kLogError, "Cannot send asset %s Error opening file: %s [RenderClient::getStream]",
        path.ptr() != nullptr ? path.ptr() : "(null)", error.head()->message);
    return nullptr;
  }
  stream->Close();
  return stream;
}

void RenderClient::streamFinished(DRMessage* record, uint32_t kind, PStream* stream, int /*error*/) {
  if (kind == kStreamScene) {
    if (scene_ != nullptr) scene_->sceneStreamDone(stream);
  } else if (kind == kStreamGeneric) {
    if (scene_ != nullptr) scene_->genericStreamDone(stream);
  } else if (kind == kStreamAsset) {
    const auto* file = dynamic_cast<AssetFileStream*>(stream);
    if (record != nullptr) {
      record->data = nullptr;
      if (file != nullptr) {
        const std::string& name = file->path();
        // The name lives inside the stream, so it is copied before the delete below. The copy
        // includes the NUL ("a.png" takes 6 bytes) and comes from malloc, so it must be released
        // with free.
        record->data = std::malloc(name.size() + 1);
        if (record->data != nullptr) {
          std::memcpy(record->data, name.c_str(), name.size() + 1);
          record->dataLength = static_cast<int32_t>(name.size() + 1);
        }
      }
    }
    delete stream;
  } else {
    delete stream;
  }
  // Asset records are left out because their data now holds the path copy.
  if (record != nullptr && kind != kStreamAsset) record->data = nullptr;
}

}  // namespace KeloDR
