#pragma once
// The renderer objects a program hands to the core's distributed-rendering
// server: a plug-in renderer, whose data requests go to the session's client,
// and a distributed renderer, which takes the session's parameters and scene
// changes. The server drives them through the operations of its renderer and
// scene interface; these bases map those calls onto the objects' own
// operations and interfaces.

#include <cstddef>
#include <cstdint>

#include "kelo/dr1_api.h"
#include "kelo/dr_services.h"
#include "kelo/memory.h"
#include "kelo/renderer.h"
#include "kutils/plugin_api/plugin_base.h"

class PMemStream;
class PluginManager;

namespace KUtils {

inline constexpr uint64_t kPluginRendererInterfaceId = 2009100802;
inline constexpr uint64_t kLiveLinkInterfaceId = 0x2019112001;
inline constexpr uint64_t kDistRendSetActiveInterfaceId = 0x2019021401;

// The plug-in manager of a plug-in renderer.
class KeloPluginRendererInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kPluginRendererInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_PLUGIN_RENDERER"; }
  virtual PluginManager* getRendererPluginManager() = 0;
};

// Whether a renderer is fed by a live link (non-zero): scene changes keep
// coming after the scene, so the server keeps asking for them.
class LiveLinkInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kLiveLinkInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_LIVE_LINK_INTERFACE"; }
  virtual int32_t isLiveLink() const = 0;
};

// Starts and ends a host session of a distributed renderer.
class DistributedRendererSetActiveInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() const override { return kDistRendSetActiveInterfaceId; }
  const char* getInterfaceName() const override { return "EXT_DIST_REND_SET_ACTIVE_INTERFACE"; }
  PluginBase* getOwner() const override { return nullptr; }
  virtual void activate() = 0;
  virtual void deactivate() = 0;
};

// The frame a distributed renderer renders, with the record the server hands
// to renderImage.
struct KeloImageData {
  int32_t width = 0;
  int32_t height = 0;
};
struct KeloFrameData {
  int32_t frame = 0;
  double time = 0.0;
  KeloImageData imageData;

  void setDefaults() { *this = KeloFrameData{}; }
};

// A renderer that renders nothing itself. On a render server its data
// requests go to the session's client through the API that the server's
// start filled in (`setServerApi`).
class KELO_API KeloPluginRenderer : public KeloRenderer, public PluginBase, public KeloPluginRendererInterface {
 public:
  explicit KeloPluginRenderer(PluginManager* manager);
  ~KeloPluginRenderer() override;
  KeloPluginRenderer(const KeloPluginRenderer&) = delete;
  KeloPluginRenderer& operator=(const KeloPluginRenderer&) = delete;

  // Makes the renderer ready over `manager`.
  void init(PluginManager* manager);
  PluginManager* getRendererPluginManager() override { return getPluginManager(); }
  PluginBase* getOwner() const override { return const_cast<KeloPluginRenderer*>(this); }
  PluginInterface* getInterface(uint64_t id) const override;

  KeloSequenceData* getSequenceData() override { return &sequence_; }
  // The slot the server's start writes its API object to; read per request.
  void setServerApi(KeloDR1API* const* api) { api_ = api; }
  int getRenderData(const void* context, const void* request, uint32_t requestLength, void** reply,
                    uint32_t* replyLength) override;
  // The server polls for further changes while the live-link interface says so.
  bool isStreamTransferRunning() const override;

 private:
  KeloSequenceData sequence_;
  KeloDR1API* const* api_ = nullptr;
};

// A distributed renderer: the scene side of a render server's session.
class KELO_API KeloDistributedRenderer : public PluginBase, public DRSceneInterface {
 public:
  KeloDistributedRenderer() = default;
  KeloDistributedRenderer(const KeloDistributedRenderer&) = delete;
  KeloDistributedRenderer& operator=(const KeloDistributedRenderer&) = delete;

  // A stream over memory blocks of 1 MiB for a received scene, and its end.
  virtual PMemStream* newStream();
  virtual void deleteStream(PStream* stream);
  virtual KeloSequenceData* getSequenceData(const void* params, size_t size) = 0;
  virtual KeloFrameData* getFrameData(const void* params, size_t size) = 0;
  virtual KeloImageData* getImageData() = 0;
  // With a null buffer the parameters' size; otherwise fills the buffer and
  // answers 1.
  virtual int sequenceParamsSize(void* buffer) = 0;
  virtual int frameParamsSize(void* buffer) = 0;
  // One change buffer; `flag` is 1 for changes of a sequence, 0 of a frame.
  virtual void applyPreRenderSceneChanges(const void* buffer, size_t size, int flag) = 0;

  // The server's calls, mapped onto the operations above.
  void openSession() override;
  void closeSession() override;
  uint32_t minSequenceParamSize() const override;
  uint32_t minFrameParamSize() const override;
  bool parseSequenceParams(KeloSequenceData* sequence, const void* data, uint32_t length) override;
  void applySequenceChanges(const void* data, uint32_t length) override;
  void* parseFrameParams(const void* data, uint32_t length) override;
  void applyFrameChanges(void* frameData, const void* data, uint32_t length) override;
  void* renderArgument() override;
  PStream* sceneStream(const void* request, uint32_t length) override;
  void finishScene(PStream* stream, bool received) override;

 private:
  DistributedRendererSetActiveInterface* setActive() const;
};

}  // namespace KUtils
