#pragma once
// What the live link 2 session and manager ask of the components that serve
// a host's session: the asset store that places received files, the settings
// handling that takes the host's setting changes, the frame handling that
// answers frame requests, and the application's remote-change callback.

#include <cstdint>
#include <string>

#include "dalmo_proto/dalmo_proto.h"
#include "livelink/livelink.h"
#include "morvo_networking/asset_file.h"
#include "props/kldx_variant.h"

namespace kldx {

// One change the GUI must apply: event number, name (null for none), value.
using RemoteChangeCallback = void (*)(void* userData, int event, const char* name, const Variant& value);

// Where files from the host land.
class SceneAssetStore {
 public:
  // How the announced scene file is available: 0 at the host's own path,
  // 1 as a current copy in the cache, 2 not at all (the host must send it).
  virtual int checkSceneFile(const std::string& scenePath, int64_t size, int64_t modTime) = 0;
  // The file for an incoming attachment of that name inside the asset
  // folder; none for a name that would lead outside it.
  virtual Morvo::Networking::AssetFile::Ref getAssetFile(const std::string& fileName) = 0;
  // Empty while no folder is chosen.
  virtual std::string assetFolder() const = 0;
  virtual void setCompanionConfigPath(const std::string& path) = 0;
  virtual std::string companionConfigPath() const = 0;
  // Called when a session ends: what it chose (its companion configuration,
  // its asset folder) is not the next session's.
  virtual void forgetSession() = 0;

 protected:
  ~SceneAssetStore() = default;
};

// Setting changes between the application and the host.
class RemoteSettingsHandling {
 public:
  virtual void onRemotePropertyChanged(const Morvo::LiveLink::Proto::MsgPellornPropertyChanged& change) = 0;
  virtual void onChangeSceneProp(int32_t propId, const std::string& value) = 0;
  // Reporting of local changes to the host; `flags` 4 sub-states, 8 lights,
  // 16 node visibility.
  virtual void start(uint64_t flags) = 0;
  // Returns the flags reporting ran with, for a later start.
  virtual uint64_t stop(bool clearObjects) = 0;

 protected:
  ~RemoteSettingsHandling() = default;
};

// Frames for the host.
class FrameRequestHandling {
 public:
  virtual void onImageDataRequest(const Morvo::LiveLink::Proto::MsgImageDataRequest& request) = 0;
  virtual void setUseSharedMemory(bool useSharedMemory) = 0;
  // The session ended: nothing is requested, nothing is kept.
  virtual void reset() = 0;

 protected:
  ~FrameRequestHandling() = default;
};

// The way back to the host, and the application's remote-change callback.
class LiveLinkSending {
 public:
  virtual bool sendLiveLinkMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message> message) = 0;
  virtual bool sendNodeTransform(const std::string& name, const float (&transform)[12]) = 0;
  virtual bool hasRemoteChangeCallback() const = 0;
  virtual void raiseRemoteChange(int event, const char* name, const Variant& value) const = 0;

 protected:
  ~LiveLinkSending() = default;
};

}  // namespace kldx
