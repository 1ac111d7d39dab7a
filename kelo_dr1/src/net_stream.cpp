// Stream transfer: the requester pulls a stream from the responder chunk by
// chunk, each chunk asked for after the previous one was stored.

#include <algorithm>
#include <vector>

#include "kelo_dr1/net_manager.h"
#include "kutils/files/outside_file.h"
#include "kutils/streams/pmem_stream.h"
#include "kutils/streams/pstream.h"

namespace KeloDR {
namespace {

// The slot a descriptor names, when it is in use by that peer's transfer.
NetStreamSlot* findSlot(KUtils::Table<NetStreamSlot>& table, int32_t index, uint64_t peerId) {
  if (index < 0 || index >= table.count()) return nullptr;
  NetStreamSlot& slot = table[index];
  return slot.stream != nullptr && slot.peerId == peerId ? &slot : nullptr;
}

void freeSlot(NetStreamSlot& slot) { slot = NetStreamSlot(); }

}  // namespace

int KLNetMan::takeSlot(KUtils::Table<NetStreamSlot>& table, const NetStreamSlot& slot) {
  for (int i = 0; i < table.count(); ++i) {
    if (table[i].stream == nullptr) {
      table[i] = slot;
      return i;
    }
  }
  table.append(slot);
  return table.count() - 1;
}

int KLNetMan::SendStream(uint64_t peerId, uint32_t streamId, uint32_t kind, const void* requestData,
                         uint32_t requestLength, PStream* sink) {
  if (FindPeer(peerId) < 0) return kNetFailed;
  if (sink == nullptr && callback_ != nullptr) sink = callback_->createStream(kind, requestData, requestLength);
  if (sink == nullptr) return kNetFailed;
  StreamDescriptor descriptor;
  descriptor.streamId = streamId;
  descriptor.kind = kind;
  {
    KUtils::CriticalSectionGuard guard(streamLock_);
    descriptor.requesterSlot = takeSlot(requestedStreams_, {sink, kind, streamId, peerId, nowMs(), 0});
    // A sink that cannot be opened keeps its slot until the peer goes.
    if (!sink->IsOpen() && sink->Open()) return kNetFailed;
  }
  if (requestData == nullptr || requestLength == 0) {
    uint8_t payload[StreamDescriptor::kSize];
    descriptor.write(payload);
    return SendNetMessage(peerId, kMsgStreamRequest, 0, payload, sizeof payload);
  }
  std::vector<uint8_t> payload(StreamDescriptor::kRequestDataOffset + static_cast<size_t>(requestLength));
  descriptor.write(payload.data());
  writeU32(payload.data() + StreamDescriptor::kSize, requestLength);
  std::copy_n(static_cast<const uint8_t*>(requestData), requestLength,
              payload.begin() + StreamDescriptor::kRequestDataOffset);
  return SendNetMessage(peerId, kMsgStreamRequest, 1, payload.data(), static_cast<uint32_t>(payload.size()));
}

void KLNetMan::CloseStreamSlot(NetStreamSlot& slot, int failed) {
  if (slot.stream == nullptr) return;
  slot.stream->Close();
  if (callback_ != nullptr) callback_->onStreamDone({slot.peerId, slot.streamId, slot.kind}, slot.stream, failed);
  freeSlot(slot);
}

int KLNetMan::AbortAllStreams() {
  KUtils::CriticalSectionGuard guard(streamLock_);
  for (KUtils::Table<NetStreamSlot>* table : {&servedStreams_, &requestedStreams_}) {
    for (NetStreamSlot& slot : *table) CloseStreamSlot(slot, 1);
    table->setCount(0);
  }
  return 0;
}

void KLNetMan::closePeerStreams(uint64_t peerId) {
  KUtils::CriticalSectionGuard guard(streamLock_);
  for (KUtils::Table<NetStreamSlot>* table : {&requestedStreams_, &servedStreams_}) {
    for (NetStreamSlot& slot : *table) {
      if (slot.peerId == peerId) CloseStreamSlot(slot, 1);
    }
  }
}

void KLNetMan::handleStreamMessage(const NetMessage& message) {
  if (message.payloadLength < StreamDescriptor::kSize) return;
  StreamDescriptor descriptor = StreamDescriptor::read(message.payload);
  const uint64_t peerId = message.peerId;
  switch (message.type) {
    case kMsgStreamRequest: {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      if (message.flags == 1) {
        if (message.payloadLength < StreamDescriptor::kRequestDataOffset) return;
        length = readU32(message.payload + StreamDescriptor::kSize);
        // The announced length must lie within the payload that came.
        if (length > message.payloadLength - StreamDescriptor::kRequestDataOffset) return;
        data = message.payload + StreamDescriptor::kRequestDataOffset;
      }
      PStream* source = callback_ != nullptr ? callback_->serveStream(peerId, descriptor.kind, data, length) : nullptr;
      {
        KUtils::CriticalSectionGuard guard(streamLock_);
        descriptor.responderSlot = takeSlot(servedStreams_, {source, descriptor.kind, descriptor.streamId, peerId});
        if (source != nullptr) source->Open();
      }
      serveNextChunk(peerId, descriptor);
      return;
    }
    case kMsgStreamNext:
      serveNextChunk(peerId, descriptor);
      return;
    case kMsgStreamChunk: {
      bool failed = false;
      {
        KUtils::CriticalSectionGuard guard(streamLock_);
        NetStreamSlot* slot = findSlot(requestedStreams_, descriptor.requesterSlot, peerId);
        if (slot == nullptr) return;
        const int32_t length = static_cast<int32_t>(message.payloadLength - StreamDescriptor::kSize);
        slot->received += length;
        // A transfer past its size cap or deadline takes no more bytes.
        failed = (limits_.maxReceivedStreamBytes > 0 && slot->received > limits_.maxReceivedStreamBytes) ||
                 pastDeadline(*slot) || pastMemoryLeft(*slot, length) ||
                 static_cast<bool>(slot->stream->WriteBuffer(message.payload + StreamDescriptor::kSize, length));
        if (!failed) SendNetMessage(peerId, kMsgStreamNext, 0, message.payload, StreamDescriptor::kSize);
      }
      // A sink that cannot take the bytes ends the transfer here as failed.
      if (failed) endRequestedStream(peerId, descriptor, true);
      return;
    }
    case kMsgStreamComplete:
    case kMsgStreamFailed:
      endRequestedStream(peerId, descriptor, message.type == kMsgStreamFailed);
      return;
    default:
      return;
  }
}

void KLNetMan::serveNextChunk(uint64_t peerId, StreamDescriptor descriptor) {
  std::vector<uint8_t> chunk;
  NetStreamInfo info{peerId, descriptor.streamId, descriptor.kind};
  PStream* source = nullptr;
  bool failed = false;
  {
    KUtils::CriticalSectionGuard guard(streamLock_);
    NetStreamSlot* slot = findSlot(servedStreams_, descriptor.responderSlot, peerId);
    source = slot != nullptr ? slot->stream : nullptr;
    if (source != nullptr) {
      const int64_t remaining = source->GetSize() - source->GetPosition();
      if (remaining > 0) {
        const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(remaining, kChunkSize));
        chunk.resize(StreamDescriptor::kSize + static_cast<size_t>(wanted));
        int32_t read = 0;
        if (!source->Read(chunk.data() + StreamDescriptor::kSize, wanted, read) && read > 0) {
          descriptor.position = static_cast<uint32_t>(source->GetPosition());
          descriptor.write(chunk.data());
          chunk.resize(StreamDescriptor::kSize + static_cast<size_t>(read));
        } else {
          failed = true;
          chunk.clear();
        }
      }
    }
    if (chunk.empty()) {
      // The transfer is over: complete, or failed when there is no source
      // (whatever its kind) or it could not be read.
      failed = failed || source == nullptr;
      uint8_t payload[StreamDescriptor::kSize];
      descriptor.write(payload);
      SendNetMessage(peerId, failed ? kMsgStreamFailed : kMsgStreamComplete, 0, payload, sizeof payload);
      if (slot != nullptr) {
        info = {peerId, slot->streamId, slot->kind};
        source->Close();
        freeSlot(*slot);
      }
    }
  }
  if (!chunk.empty()) {
    SendNetMessage(peerId, kMsgStreamChunk, 0, chunk.data(), static_cast<uint32_t>(chunk.size()));
    return;
  }
  if (callback_ != nullptr) callback_->onStreamDone(info, source, failed ? 1 : 0);
}

// A transfer held in memory (the scene) stops once it would hold more than
// a quarter of the memory there was when it began, as a file read whole
// does; looked at on its first chunk and each MiB after.
bool KLNetMan::pastMemoryLeft(const NetStreamSlot& slot, int32_t arrived) const {
  if (dynamic_cast<const PMemStream*>(slot.stream) == nullptr) return false;
  const int64_t before = slot.received - arrived;
  if (before > 0 && (before >> 20) == (slot.received >> 20)) return false;
  const uint64_t left = memoryLeft_ ? memoryLeft_() : KUtils::memoryLeftBytes();
  const auto held = static_cast<uint64_t>(slot.received);
  return left > 0 && held > (left + held) / 4;
}

bool KLNetMan::pastDeadline(const NetStreamSlot& slot) const {
  return limits_.transferDeadlineMs > 0 && nowMs() - slot.startedMs > limits_.transferDeadlineMs;
}

void KLNetMan::expireStreams(uint64_t peerId) {
  std::vector<std::pair<PStream*, NetStreamInfo>> expired;
  {
    KUtils::CriticalSectionGuard guard(streamLock_);
    for (NetStreamSlot& slot : requestedStreams_) {
      if (slot.stream == nullptr || slot.peerId != peerId || !pastDeadline(slot)) continue;
      slot.stream->Close();
      expired.emplace_back(slot.stream, NetStreamInfo{peerId, slot.streamId, slot.kind});
      freeSlot(slot);
    }
  }
  // The owner hears of each outside the lock, as for any failed transfer.
  if (callback_ == nullptr) return;
  for (const auto& [stream, info] : expired) callback_->onStreamDone(info, stream, 1);
}

void KLNetMan::endRequestedStream(uint64_t peerId, const StreamDescriptor& descriptor, bool failed) {
  PStream* sink = nullptr;
  NetStreamInfo info{peerId, descriptor.streamId, descriptor.kind};
  {
    KUtils::CriticalSectionGuard guard(streamLock_);
    if (NetStreamSlot* slot = findSlot(requestedStreams_, descriptor.requesterSlot, peerId)) {
      // The sink goes back as what this side asked for, whatever the peer
      // names: its owner frees it by kind.
      info = {peerId, slot->streamId, slot->kind};
      sink = slot->stream;
      sink->Close();
      freeSlot(*slot);
    }
  }
  // An end naming no slot of this side's is a peer's: nothing was asked for
  // (or that transfer was already reported).
  if (sink == nullptr) return;
  if (callback_ != nullptr) callback_->onStreamDone(info, sink, failed ? 1 : 0);
}

}  // namespace KeloDR
