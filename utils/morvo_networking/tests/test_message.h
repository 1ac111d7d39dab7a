#pragma once
// A message class for the tests: its object form is a text, serialized as
// the text's bytes. Deserialization fails for texts that start with "!"
// (fatally) or "?" (dropping the message only). Live instances are counted
// so tests can see that every message was destroyed.

#include <atomic>
#include <string>

#include "morvo_networking/err.h"
#include "morvo_networking/message.h"
#include "morvo_networking/pump.h"

namespace Morvo::Networking::testing {

class TestMessage final : public Message {
 public:
  static constexpr MessageCode kCode = 100;

  explicit TestMessage(std::string text = {}, uint32_t messagePriority = 3, MessageCode messageCode = kCode)
      : text(std::move(text)) {
    priority = messagePriority;
    code = messageCode;
    ++liveCount();
  }

  // A message that holds its payload as bytes rather than in object form.
  static TestMessage* serialized(const std::string& bytes, uint32_t messagePriority = 3) {
    auto* message = new TestMessage({}, messagePriority);
    message->flags &= ~MF_Deserialized;
    message->getPayloadBuffer().append(bytes.data(), bytes.size());
    return message;
  }

  static std::atomic<int>& liveCount() {
    static std::atomic<int> count{0};
    return count;
  }

  void destroySelf() override { delete this; }

  Err serializePayload(Buffer& out, const PumpSession*) override {
    if (text == "unserializable") return Err::Make(ErrApplication, "test", 1, "cannot serialize");
    out.append(text.data(), text.size());
    return {};
  }

  Err deserializePayload(DeserializeInfo& info, Buffer& payload) override {
    const uint64_t length = payload.getLength();
    const std::string bytes(length ? static_cast<const char*>(payload.pullup(Buffer::kAll)) : "", length);
    if (!bytes.empty() && (bytes[0] == '!' || bytes[0] == '?')) {
      if (bytes[0] == '?') info.failureIsFatal = 0;
      return Err::Make(ErrApplication, "test", 2, "bad payload %s", bytes.c_str());
    }
    text = bytes;
    return {};
  }

  mgbool validateBeforeSend(Err& err, PumpSession*, const SendMessageOptions&) override {
    if (text == "invalid") return false;
    if (text == "invalid with error") return err.setError(ErrApplication, "test", 3, "refused by the message");
    return true;
  }

  std::string text;

 private:
  ~TestMessage() override { --liveCount(); }
};

inline Message* testMessageFactory(const PumpSession*, void*, MessageCode code) {
  return new TestMessage({}, 3, code);
}

inline std::string textOf(const Message* message) {
  return message ? static_cast<const TestMessage*>(message)->text : std::string("<none>");
}

}  // namespace Morvo::Networking::testing
