#pragma once
// The renderer as plug-ins and the distributed-rendering library see it: the
// plug-in manager its plug-ins live in, the time of the frame being prepared,
// the sequence being rendered, the frame-data object (null for the CPU
// renderer), and the operations a render server or client drives.

#include <cstdint>

#include "kelo/memory.h"
#include "kutils/plugin_api/plugin_base.h"

class PluginManager;

namespace KUtils {

struct DRCacheLimits;
struct DRHostPolicy;
struct DRAssetFlags;
struct DRMessageRecord;
struct HostAddress;
class KeloAssetManager;

// The sequence being rendered: its time settings and its render state (0
// running, 5 skip to the next frame, other values end the frame loop);
// setDefaults gives one frame at time 0, 24 frames per second, running.
class KeloSequenceData {
 public:
  virtual ~KeloSequenceData() = default;

  void setDefaults() {
    time = 0.0;
    framesPerSecond = 24.0;
    frameStart = 0;
    frameEnd = 0;
    frameStep = 1;
    setRenderState(0);
  }

  virtual int getRenderState() const { return renderState_; }
  virtual void setRenderState(int state) { renderState_ = state; }
  virtual void setDistributed() {}
  virtual void setRestartMark() {}
  // The local machine does not render itself.
  virtual bool skipLocalMachine() const { return false; }
  // Null when the interface is absent.
  virtual const DRCacheLimits* cacheLimits() const { return nullptr; }
  virtual const DRHostPolicy* hostPolicy() const { return nullptr; }
  virtual const DRAssetFlags* assetFlags() const { return nullptr; }

  double time = 0.0;
  double framesPerSecond = 24.0;
  int32_t frameStart = 0;
  int32_t frameEnd = 0;
  int32_t frameStep = 1;

 private:
  int renderState_ = 0;
};

class KeloRenderer {
 public:
  explicit KeloRenderer(PluginManager* manager = nullptr) : manager_(manager) {}
  virtual ~KeloRenderer() = default;

  PluginManager* getPluginManager() const { return manager_; }
  double getFrameTime() const { return frameTime_; }
  void setFrameTime(double time) { frameTime_ = time; }
  virtual KeloSequenceData* getSequenceData() { return sequence_; }
  void setSequenceData(KeloSequenceData* sequence) { sequence_ = sequence; }
  PluginBase* getFrameData() const { return frameData_; }
  void setFrameData(PluginBase* frameData) { frameData_ = frameData; }

  // Answers a request of the render server: 0 data, 1 failed, 2 not ready,
  // 3, 4 no more data. A reply buffer comes from malloc and becomes the
  // caller's. `context` is 16 zero bytes on the server and the received
  // message record on the client.
  virtual int getRenderData(const void* context, const void* request, uint32_t requestLength, void** reply,
                            uint32_t* replyLength) {
    (void)context, (void)request, (void)requestLength, (void)reply, (void)replyLength;
    return 1;
  }
  // Data the server pushes to the client's renderer.
  virtual void pushRenderData(const DRMessageRecord& record, uint32_t kind, uint32_t value, int32_t param2,
                              int32_t param3, const void* data, uint32_t length) {
    (void)record, (void)kind, (void)value, (void)param2, (void)param3, (void)data, (void)length;
  }
  virtual void beginSequence() {}
  virtual void beginFrame(void* frameData) { (void)frameData; }
  virtual void renderImage(void* argument) { (void)argument; }
  virtual void endFrame() {}
  virtual void endSequence() {}
  // A render host left the session: 0 re-announced, 1 finished, 2 lost, 3 dropped.
  virtual void hostRemoved(uint64_t connection, const HostAddress& host, int code) {
    (void)connection, (void)host, (void)code;
  }
  // The stream-state interface (0x2019112001): scene changes still arrive.
  virtual bool isStreamTransferRunning() const { return false; }
  virtual KeloAssetManager* assetManager() { return nullptr; }
  // The files the scene refers to: the only ones the client serves.
  virtual bool isSceneAsset(const char* path) const {
    (void)path;
    return false;
  }

 protected:
  void setPluginManager(PluginManager* manager) { manager_ = manager; }

 private:
  PluginManager* manager_;
  double frameTime_ = 0.0;
  KeloSequenceData* sequence_ = nullptr;
  PluginBase* frameData_ = nullptr;
};

}  // namespace KUtils
