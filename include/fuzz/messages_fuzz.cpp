// Input: two bytes that pick a message code (little-endian offset from
// 10000; offsets beyond both tables test the factories' refusal), then the
// payload bytes. A payload that parses must write out again, parse back to
// the same bytes and hold only UTF-8 texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dalmo_proto/dalmo_proto.h"
#include "livelink/livelink.h"

namespace {

using Morvo::Buffer;
using Morvo::Err;
using Morvo::Networking::DeserializeInfo;
using Morvo::Networking::MessageCode;
using Morvo::ProtoMessages::PayloadMessage;
using Morvo::ProtoMessages::Ptr;

Ptr<PayloadMessage> make(MessageCode code) {
  if (PayloadMessage* message = Morvo::LiveLink::createMessage(code)) return Ptr<PayloadMessage>(message);
  return Ptr<PayloadMessage>(Morvo::Dalmo::createMessage(code));
}

std::string bytesOf(Buffer& buffer) {
  const uint64_t length = buffer.getLength();
  return length ? std::string(static_cast<const char*>(buffer.pullup(Buffer::kAll)), length) : std::string();
}

bool parseInto(PayloadMessage& message, const std::string& bytes) {
  Buffer in;
  in.append(bytes.data(), bytes.size());
  DeserializeInfo info;
  const Err err = message.deserializePayload(info, in);
  if (err.hasError() && (err.getCode() != Morvo::ErrMalformed || info.failureIsFatal != 1)) std::abort();
  return !err.hasError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const MessageCode code = 10000 + (data[0] | (data[1] << 8)) % 1100;
  Ptr<PayloadMessage> message = make(code);
  if (!message) return 0;
  if (message->code != code) std::abort();
  const std::string payload(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (!parseInto(*message, payload)) return 0;
  if (!message->textsAreUtf8()) std::abort();

  Buffer out;
  if (message->serializePayload(out, nullptr).hasError()) std::abort();
  const std::string written = bytesOf(out);
  Ptr<PayloadMessage> again = make(code);
  if (!parseInto(*again, written)) std::abort();
  Buffer outAgain;
  if (again->serializePayload(outAgain, nullptr).hasError() || bytesOf(outAgain) != written) std::abort();
  return 0;
}
