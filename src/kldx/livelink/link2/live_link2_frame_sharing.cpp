#include "live_link2_frame_sharing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kldx {

namespace LL = Morvo::LiveLink;

namespace {

// The host's codes and the kinds towards the read-back: 1 and 2 are the main
// formats (half-float and 8-bit RGBA), 3 the half-float frame without colour
// corrections.
int kindOfCode(int32_t code) { return code == 1 ? 1 : code == 2 ? 2 : code == 3 ? 4 : 0; }
int codeOfKind(int kind) { return kind == 1 ? 1 : kind == 2 ? 2 : kind == 4 ? 3 : 0; }

}  // namespace

FrameBufferHandler::FrameBufferHandler(LiveLinkSending& sending, const LogSink* log)
    : m_sending(sending), m_log(log) {}

FrameBufferHandler::~FrameBufferHandler() {
  std::lock_guard lock(m_lock);
  clearSlotsLocked();
}

void FrameBufferHandler::clearSlotsLocked() {
  for (Slot& slot : m_slots) {
    slot.buffers.clear();
    slot.ready = false;
  }
  m_sharedMemories.clear();  // closing unlinks the names
}

void FrameBufferHandler::reset() {
  const std::lock_guard sending(m_sendLock);
  m_stopped = true;
  m_frameWanted = 0;
  m_writeIndex = 0;
  m_resetPending = false;
  m_useSharedMemory = false;
  std::lock_guard lock(m_lock);
  m_requested.clear();
  // The last host's kept frames are not the next one's to have: a repeated
  // or empty first request would otherwise be answered with one. The
  // buffers stay: the read-back may still be writing into one it took.
  for (Slot& slot : m_slots) slot.ready = false;
}

bool FrameBufferHandler::getBuffer(int kind, void*& buffer, uint32_t size) {
  if (m_stopped.load()) return false;
  std::lock_guard lock(m_lock);
  if (std::find(m_requested.begin(), m_requested.end(), kind) == m_requested.end()) return false;
  if (size == 0) return true;
  Slot& slot = m_slots[m_writeIndex.load()];
  // The slot is being rewritten: it no longer holds a finished frame, so no
  // send may take the bytes the read-back is about to write.
  slot.ready = false;
  std::unique_ptr<Morvo::Buffer>& held = slot.buffers[kind];
  if (!held) held = std::make_unique<Morvo::Buffer>();
  buffer = held->getLength() == size ? held->pullup(Morvo::Buffer::kAll) : held->expandToContiguousBlock(size);
  return buffer != nullptr;
}

void FrameBufferHandler::frameDone(uint32_t width, uint32_t height) {
  const std::lock_guard sending(m_sendLock);
  if (m_stopped.load() || m_resetPending.load()) {
    std::lock_guard lock(m_lock);
    clearSlotsLocked();
    m_resetPending = false;
    return;
  }
  const int index = m_writeIndex.load();
  m_width = width;
  m_height = height;
  {
    std::lock_guard lock(m_lock);
    // A frame the read-back wrote no output of (its buffers were refused
    // while the request was being set up) has nothing to send: the next
    // finished frame goes instead.
    Slot& slot = m_slots[index];
    if (!std::ranges::all_of(m_requested, [&](int kind) { return slot.buffers.contains(kind); })) return;
    slot.ready = true;
  }
  if (m_frameWanted.load()) sendFrame(index);
  m_writeIndex = 1 - index;
}

void FrameBufferHandler::onImageDataRequest(const LL::Proto::MsgImageDataRequest& request) {
  std::vector<int> kinds;
  int mainFormats = 0;
  for (const int32_t code : request.channels()) {
    const int kind = kindOfCode(code);
    if (!kind || std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) continue;  // each kind once
    mainFormats += code == 1 || code == 2;
    kinds.push_back(kind);
  }
  if (mainFormats > 1) {
    LogSink::logWarning(m_log, "Unable to process frame request because more than one main(beauty) format requested");
    m_sending.sendLiveLinkMessage(LL::ImageDataResult::make());
    return;
  }
  setRequestedOutputs(std::move(kinds));
}

void FrameBufferHandler::setRequestedOutputs(std::vector<int> kinds) {
  std::sort(kinds.begin(), kinds.end());
  bool same;
  {
    std::lock_guard lock(m_lock);
    same = kinds == m_requested;
    if (!same) m_requested = kinds;
  }
  if (same) {
    const std::lock_guard sending(m_sendLock);
    sendFrame(1 - m_writeIndex.load());
    return;
  }
  for (const int kind : kinds) m_sending.raiseRemoteChange(kReadBackKindEvent, nullptr, Variant(int32_t{kind}));
  m_resetPending = true;
  m_frameWanted = 1;
  m_stopped = false;
}

void FrameBufferHandler::sendFrame(int slotIndex) {
  std::map<int, std::unique_ptr<Morvo::Buffer>> buffers;
  {
    std::lock_guard lock(m_lock);
    Slot& slot = m_slots[slotIndex];
    if (!slot.ready) {
      m_frameWanted = 1;  // the next finished frame goes
      return;
    }
    buffers.swap(slot.buffers);
    slot.ready = false;
  }
  auto result = LL::ImageDataResult::make();
  Morvo::Networking::AttachmentID attachment = 100;
  for (auto& [kind, buffer] : buffers) {  // ascending kinds
    LL::Proto::ImageResponseChannel& channel = *result->payload.add_channels();
    channel.set_channel_kind(codeOfKind(kind));
    if (m_useSharedMemory.load()) {
      const uint64_t length = buffer->getLength();
      std::string name;
      if (createSharedMemory(kind, *buffer, name)) {
        channel.set_shared_mem_name(name);
        channel.set_byte_length(static_cast<int32_t>(length));
      }
    } else {
      Morvo::Err ignored;
      result->addMemAttachment(ignored, attachment++, *buffer);
    }
  }
  result->payload.set_width(static_cast<int32_t>(m_width.load()));
  result->payload.set_height(static_cast<int32_t>(m_height.load()));
  m_frameWanted = 0;
  m_sending.sendLiveLinkMessage(std::move(result));
}

bool FrameBufferHandler::createSharedMemory(int kind, Morvo::Buffer& buffer, std::string& name) {
  const uint64_t length = buffer.getLength();
  std::lock_guard lock(m_lock);
  auto found = m_sharedMemories.find(kind);
  if (found != m_sharedMemories.end() && found->second.memory->size() != length) {
    m_sharedMemories.erase(found);
    found = m_sharedMemories.end();
  }
  if (found == m_sharedMemories.end()) {
    char text[64];
    std::snprintf(text, sizeof text, "pellorn_p%d_%d_%llu", static_cast<int>(::getpid()), kind,
                  static_cast<unsigned long long>(length));
    Shared shared{text, std::make_unique<KUtils::SharedMemory>()};
    if (length > INT32_MAX || !shared.memory->create(text, static_cast<uint32_t>(length), false)) {
      LogSink::logError(m_log, "Shared memory object '%s' failed to create: %d", text, errno);
      return false;
    }
    found = m_sharedMemories.emplace(kind, std::move(shared)).first;
  }
  if (length) std::memcpy(found->second.memory->data(), buffer.pullup(Morvo::Buffer::kAll), length);
  name = found->second.name;
  return true;
}

}  // namespace kldx
