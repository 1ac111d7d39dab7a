#pragma once
// Pump messages whose payload is a protobuf message of the lite runtime. One
// template makes every message class of both protocols: the payload type,
// the code, the protocol's base (which names the header its error records
// carry) and whether the message starts a conversation.

#include <climits>
#include <cstdint>
#include <memory>

#include <google/protobuf/message_lite.h>

#include "morvo_networking/err.h"
#include "morvo_networking/message.h"
#include "morvo_networking/pump.h"

namespace Morvo::ProtoMessages {

// Messages are freed only through their own release, so the module that made
// one frees it.
struct Release {
  void operator()(Networking::Message* message) const { message->destroySelf(); }
};
template <class T = Networking::Message>
using Ptr = std::unique_ptr<T, Release>;

// The face both protocols' messages share.
class PayloadMessage : public Networking::Message {
 public:
  virtual const google::protobuf::MessageLite& payloadLite() const = 0;
  // True when every text of the payload is valid UTF-8. Protobuf writes a
  // bad text with only a log line and the peer's parse then fails, so
  // senders check before queueing.
  bool textsAreUtf8() const;

  // Conversation IDs a message of either kind may be sent with.
  static bool acceptsStarterConversation(int32_t convID);
  static bool acceptsFollowerConversation(int32_t convID);

 protected:
  PayloadMessage() = default;
  ~PayloadMessage() override = default;

  static Err serializeLite(const google::protobuf::MessageLite& payload, Buffer& out, const char* header);
  static Err parseLite(google::protobuf::MessageLite& payload, Networking::DeserializeInfo& info, Buffer& in,
                       const char* header);
  static mgbool refuseSendType(Err& err, const char* header);
};

// `Base` is the protocol's base class (a PayloadMessage with a kHeader text).
template <class Base, class Payload, Networking::MessageCode Code, bool StartsConversation>
class Wrapper final : public Base {
 public:
  static constexpr Networking::MessageCode kCode = Code;
  static constexpr bool kStartsConversation = StartsConversation;

  Wrapper() { this->code = Code; }

  // Owned by the caller until sent: Ptr<Wrapper> frees it through release.
  static Ptr<Wrapper> make() { return Ptr<Wrapper>(new Wrapper); }

  void destroySelf() override { delete this; }

  Err serializePayload(Buffer& out, const Networking::PumpSession*) override {
    return PayloadMessage::serializeLite(payload, out, Base::kHeader);
  }

  Err deserializePayload(Networking::DeserializeInfo& info, Buffer& in) override {
    return PayloadMessage::parseLite(payload, info, in, Base::kHeader);
  }

  mgbool validateBeforeSend(Err& err, Networking::PumpSession*,
                            const Networking::SendMessageOptions& options) override {
    const bool accepted = StartsConversation ? PayloadMessage::acceptsStarterConversation(options.convID)
                                             : PayloadMessage::acceptsFollowerConversation(options.convID);
    return accepted || PayloadMessage::refuseSendType(err, Base::kHeader);
  }

  const google::protobuf::MessageLite& payloadLite() const override { return payload; }

  Payload payload;

 private:
  ~Wrapper() override = default;
};

// The factory of one protocol: a new message of the first class whose code
// matches, null when none does.
template <class Base, class... Messages>
Base* createMatching(Networking::MessageCode code) {
  Base* made = nullptr;
  (void)((code == Messages::kCode && (made = new Messages) != nullptr) || ...);
  return made;
}

}  // namespace Morvo::ProtoMessages
