#pragma once
// Parsers stand between a connection's chopper and the message queue: they
// hear of connections starting and ending, check each frame and hand it on
// as a NetMessage. One parser serves every receive thread of a manager, so
// it is reference counted and keeps no other state.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "kelo_dr1/net_address.h"

namespace KeloDR {

class PChop;
class KLNetMan;

// One accepted frame. The payload points into the chopper's buffer and is
// valid only while the queue handles the message.
struct NetMessage {
  uint32_t sequence = 0;
  uint64_t peerId = 0;
  NetAddress sender;
  int64_t timeReceived = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const uint8_t* payload = nullptr;
  uint32_t payloadLength = 0;
};

class PMsgQueue {
 public:
  virtual ~PMsgQueue() = default;
  // The answer 1 asks a shared-memory receive loop to stop.
  virtual int handleNetMessage(NetMessage& /*message*/) { return -1; }
};

class PParser {
 public:
  PParser() = default;
  PParser(const PParser&) = delete;
  PParser& operator=(const PParser&) = delete;
  virtual ~PParser() = default;

  virtual int onConnect(uint64_t /*peerId*/, int /*flag*/, PChop* /*chop*/) { return -1; }
  virtual int onDisconnect(uint64_t /*peerId*/, int /*flag*/, PChop* /*chop*/) { return -1; }
  virtual int onFrame(const uint8_t* /*bytes*/, size_t /*frameLength*/, uint64_t /*peerId*/, PChop* /*chop*/,
                      const NetAddress* /*address*/) {
    return -1;
  }
  virtual int onBadData(const uint8_t* /*data*/, size_t /*count*/, uint64_t /*peerId*/, PChop* /*chop*/) {
    return -1;
  }
  virtual PChop* createChop() = 0;
  virtual void deleteChop(PChop* chop) = 0;

  void addRef() { references_.fetch_add(1, std::memory_order_relaxed); }
  int32_t references() const { return references_.load(std::memory_order_relaxed); }

 private:
  friend void decRefCount(PParser* parser);
  std::atomic<int32_t> references_{1};
};

// Drops one reference; the last one writes a debug line and destroys the
// parser on the calling thread.
void decRefCount(PParser* parser);

// Holds one parser reference for a scope or an object's lifetime.
class ParserRef {
 public:
  ParserRef() = default;
  // Takes over a reference the caller already holds.
  static ParserRef adopt(PParser* parser) {
    ParserRef ref;
    ref.parser_ = parser;
    return ref;
  }
  // Takes a new reference.
  static ParserRef share(PParser* parser) {
    if (parser != nullptr) parser->addRef();
    return adopt(parser);
  }
  ParserRef(ParserRef&& other) noexcept : parser_(other.parser_) { other.parser_ = nullptr; }
  ParserRef& operator=(ParserRef&& other) noexcept {
    if (this != &other) {
      reset();
      parser_ = other.parser_;
      other.parser_ = nullptr;
    }
    return *this;
  }
  ParserRef(const ParserRef&) = delete;
  ParserRef& operator=(const ParserRef&) = delete;
  ~ParserRef() { reset(); }

  void reset() {
    if (parser_ != nullptr) decRefCount(parser_);
    parser_ = nullptr;
  }
  PParser* get() const { return parser_; }
  PParser* operator->() const { return parser_; }

 private:
  PParser* parser_ = nullptr;
};

class PQueueParser : public PParser {
 public:
  PQueueParser(PMsgQueue* queue, KLNetMan* manager) : queue_(queue), manager_(manager) {}

  // 1 when the queue answered 1; 0 for a dropped or otherwise handled frame;
  // -3 without queue or manager.
  int onFrame(const uint8_t* bytes, size_t frameLength, uint64_t peerId, PChop* chop,
              const NetAddress* address) override;
  PChop* createChop() override;
  void deleteChop(PChop* chop) override;

 protected:
  KLNetMan* manager() const { return manager_; }

 private:
  PMsgQueue* queue_;
  KLNetMan* manager_;
};

}  // namespace KeloDR
