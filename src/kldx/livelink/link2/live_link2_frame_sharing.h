#pragma once
// Rendered frames back to the host of the live link 2 session. The frame
// read-back writes each finished frame into one of two slots; each request
// of the host is answered with one result carrying the newest unsent frame,
// as memory attachments or in named shared memory the host opens by name.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live_link2_roles.h"
#include "kldx/render_log.h"
#include "kutils/processes/shared_memory.h"
#include "morvo_networking/buffer.h"

namespace kldx {

// What the frame read-back feeds.
class ILiveLinkFrameBufferHandler {
 public:
  // Where the pixels of `kind` of the finishing frame go (`size` bytes);
  // false when that kind is not wanted.
  virtual bool getBuffer(int kind, void*& buffer, uint32_t size) = 0;
  virtual void frameDone(uint32_t width, uint32_t height) = 0;

 protected:
  ~ILiveLinkFrameBufferHandler() = default;
};

class FrameBufferHandler final : public ILiveLinkFrameBufferHandler, public FrameRequestHandling {
 public:
  // Remote-change event asking the application to read back a kind.
  static constexpr int kReadBackKindEvent = 8;

  FrameBufferHandler(LiveLinkSending& sending, const LogSink* log);
  ~FrameBufferHandler();
  FrameBufferHandler(const FrameBufferHandler&) = delete;
  FrameBufferHandler& operator=(const FrameBufferHandler&) = delete;

  // ILiveLinkFrameBufferHandler
  bool getBuffer(int kind, void*& buffer, uint32_t size) override;
  void frameDone(uint32_t width, uint32_t height) override;

  // FrameRequestHandling
  void onImageDataRequest(const Morvo::LiveLink::Proto::MsgImageDataRequest& request) override;
  void setUseSharedMemory(bool useSharedMemory) override { m_useSharedMemory = useSharedMemory; }
  void reset() override;

 private:
  struct Slot {
    std::map<int, std::unique_ptr<Morvo::Buffer>> buffers;
    bool ready = false;
  };
  struct Shared {
    std::string name;
    std::unique_ptr<KUtils::SharedMemory> memory;
  };

  void setRequestedOutputs(std::vector<int> kinds);
  void sendFrame(int slotIndex);
  bool createSharedMemory(int kind, Morvo::Buffer& buffer, std::string& name);
  void clearSlotsLocked();

  LiveLinkSending& m_sending;
  const LogSink* m_log;
  // Held while a finished frame is passed on or sent, and by reset(): a
  // frame taken while one host was served never reaches the next one.
  std::mutex m_sendLock;
  std::mutex m_lock;
  std::vector<int> m_requested;  // under m_lock
  Slot m_slots[2];               // under m_lock
  std::map<int, Shared> m_sharedMemories;  // under m_lock
  std::atomic<bool> m_resetPending{false};
  std::atomic<int32_t> m_frameWanted{0};
  std::atomic<int> m_writeIndex{0};
  std::atomic<bool> m_stopped{true};
  std::atomic<uint32_t> m_width{0};
  std::atomic<uint32_t> m_height{0};
  std::atomic<bool> m_useSharedMemory{false};
};

}  // namespace kldx
