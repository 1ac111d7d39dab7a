#include "livelink/proto_message.h"

#include <string>

namespace Morvo::ProtoMessages {

namespace {

// Fixed conversation starters carry their conversation in the low 31 bits.
constexpr int32_t kLastFixedStarter = 3071;

}  // namespace

bool PayloadMessage::textsAreUtf8() const {
  // The lite runtime has no reflection to walk the texts, but its parser
  // refuses any string field that is not UTF-8.
  const google::protobuf::MessageLite& payload = payloadLite();
  const std::unique_ptr<google::protobuf::MessageLite> copy(payload.New());
  return copy->ParseFromString(payload.SerializeAsString());
}

bool PayloadMessage::acceptsStarterConversation(int32_t convID) {
  if (convID == Networking::ConvID_Start) return true;
  const int32_t low = convID & 0x7FFFFFFF;
  return low >= 1 && low <= kLastFixedStarter;
}

bool PayloadMessage::acceptsFollowerConversation(int32_t convID) {
  return convID != 0 && convID != Networking::ConvID_Start;
}

Err PayloadMessage::serializeLite(const google::protobuf::MessageLite& payload, Buffer& out, const char* header) {
  if (!payload.IsInitialized()) return Err::Make(ErrOnlyOnce, header, __LINE__, "Message payload not fully initialized");
  const size_t size = payload.ByteSizeLong();
  std::string bytes(size, '\0');
  auto* begin = reinterpret_cast<uint8_t*>(bytes.data());
  const uint8_t* end = payload.SerializeWithCachedSizesToArray(begin);
  if (static_cast<size_t>(end - begin) != size)
    return Err::Make(ErrRejected, header, __LINE__, "Protobuf serialization size consistency error");
  out.append(bytes.data(), size);
  return {};
}

Err PayloadMessage::parseLite(google::protobuf::MessageLite& payload, Networking::DeserializeInfo& info, Buffer& in,
                              const char* header) {
  const uint64_t length = in.getLength();
  // The parser takes an int length; nothing longer is a payload of ours.
  const void* bytes = length ? in.pullup(Buffer::kAll) : nullptr;
  if (length > static_cast<uint64_t>(INT_MAX) || !payload.ParseFromArray(bytes, static_cast<int>(length))) {
    info.failureIsFatal = 1;
    return Err::Make(ErrMalformed, header, __LINE__, "protobuf failed to deserialize");
  }
  return {};
}

mgbool PayloadMessage::refuseSendType(Err& err, const char* header) {
  return err.setError(ErrRejected, header, __LINE__, "Incorrect send type");
}

}  // namespace Morvo::ProtoMessages
