#pragma once
// Pump sessions: two-way, ordered, prioritised message streams between two
// parties, with conversations, barriers, an end-of-session handshake and
// cancellation. The application holds sessions through PumpSessionRef
// values, sends with SendMessageOptions, takes messages with receive and
// hears of arrivals, errors and the end through PumpCallbacks. Session groups
// abort their members together and gather their free messages.

#include <sys/time.h>

#include <cstdint>
#include <memory>

#include <kutils/strings/charstring.h>

#include "morvo_networking/asset_file.h"
#include "morvo_networking/buffer.h"
#include "morvo_networking/err.h"
#include "morvo_networking/export.h"
#include "morvo_networking/message.h"

namespace Morvo {
class OneShotEvent;
}

namespace Morvo::Networking {

class ClientSSLConfiguration;
class Headers;
class PumpSession;
class PumpSessionGroup;
struct SendOptionsExtension;
struct PumpGroupRecord;

// Conversation field values besides 0 (freestanding) and a conversation ID.
constexpr int32_t ConvID_Start = -1;
constexpr int32_t ConvID_Unset = -2;

// Kinds of ErrorInfo.
enum SessionErrorKind : int32_t {
  // The downstream or an upstream HTTP request failed.
  SessionError_Http = 1,
  // The downstream ended while connecting, with no other report.
  SessionError_EndedWhileConnecting = 2,
  // The server answered without accepting the session.
  SessionError_NotAccepted = 3,
  // The server refused the session explicitly.
  SessionError_Refused = 4,
  SessionError_Protocol = 5,
  SessionError_UpstreamSetup = 6,
  SessionError_FileRead = 7,
  SessionError_FileWrite = 8,
  SessionError_NoFileCallback = 9,
};

enum SessionEventKind : int32_t {
  SessionEvent_UnknownCode = 1,
  SessionEvent_ConnectDone = 3,
  SessionEvent_BlockWritten = 4,
};

struct ErrorInfo {
  int32_t kind = 0;
  int32_t detail1 = -1;
  int32_t detail2 = -1;
  // Bit 0: the failure happened while the session was still connecting.
  uint32_t flags = 0;
  KUtils::CharString text;
  Err err;
  AssetFile::Ref file;
  int32_t result = 0;
  KUtils::CharString detail;
};

struct EventInfo {
  int32_t kind = 0;
  int32_t value = 0;
  AssetFile::Ref file;
};

// Given when the first fragment of a file attachment arrives; the callback
// names the file that receives the blocks (none refuses the attachment) or
// asks not to store them.
struct IncomingFileAttachmentInfo {
  const char* path = nullptr;
  int32_t userValue = 0;
  Buffer* hint = nullptr;
  int32_t ephemeral = 0;
  MessageCode code = 0;
  uint32_t blockSize = 0;
  uint64_t stamp = 0;
  uint64_t fileSize = 0;
  AttachmentID attachmentId = 0;
  AssetFile::Ref file;
  int32_t discardBlocks = 0;
};

class MORVO_API MsgReceivedInfo {
 public:
  explicit MsgReceivedInfo(Message* ready) : message(ready) {}
  // The callback takes responsibility for the message: only an explicit
  // receive with its ID takes a claimed conversation message.
  virtual void claim();

  Message* message;
  int32_t claimed = 0;
};

using SessionFiniFn = void (*)(PumpSession* session, uint32_t reason, void* argument);
using SessionUltimateFiniFn = void (*)(PumpSession* session, void* argument);
using MessageFactoryFn = Message* (*)(const PumpSession* session, void* argument, MessageCode code);
using SessionErrorFn = void (*)(PumpSession* session, const ErrorInfo& info, void* argument);
using SessionEventFn = void (*)(PumpSession* session, const EventInfo& info, void* argument);
using MessageReceivedFn = void (*)(PumpSession* session, MsgReceivedInfo& info, void* argument);
using SessionStartedFn = void (*)(PumpSession* session, void* argument);
using UserTimedFn = void (*)(PumpSession* session, void* argument, timeval* next, void* userEventId);
using IncomingFileAttachmentFn = void (*)(PumpSession* session, IncomingFileAttachmentInfo& info, void* argument);

struct PumpCallbacks {
  int32_t structSize = sizeof(PumpCallbacks);
  SessionFiniFn sessionFiniCb = nullptr;
  SessionUltimateFiniFn sessionUltimateFiniCb = nullptr;
  MessageFactoryFn messageFactory = nullptr;
  SessionErrorFn sessionErrorCb = nullptr;
  SessionEventFn sessionEventCb = nullptr;
  MessageReceivedFn messageReceivedCb = nullptr;
  SessionStartedFn sessionStartedCb = nullptr;
  UserTimedFn userTimedCb = nullptr;
  IncomingFileAttachmentFn incomingFileAttachmentCb = nullptr;
  uint32_t keepAliveIntervalMs = 5000;
  uint32_t maxChunkBytes = 0x40000;
  uint32_t attachmentPieceBytes = 0x10000;
};

struct MORVO_API SendMessageOptions {
  enum OptionFlags : uint32_t {
    // freeMem destroys a message that was not sent.
    SMO_OwnsMessage = 0x1,
    SMO_FixedConversationStarter = 0x2,
  };

  SendMessageOptions() = default;
  ~SendMessageOptions() { freeMem(); }
  SendMessageOptions(const SendMessageOptions&) = delete;
  SendMessageOptions& operator=(const SendMessageOptions&) = delete;

  mgbool becomeBarrierMessage(Err& err);
  // A barrier that also ends the session; linger is in seconds.
  mgbool becomeEndOfSessionMessage(Err& err, unsigned linger);
  // The message reaches the receiving application only after the listed
  // freestanding messages of the same sender.
  mgbool doNotDeliverBefore(Err& err, const MessageFullID* ids, int count);
  mgbool reduceOutgoingLatency(Err& err);
  void setFixedConversationIDStarter(ConversationID id);
  void freeMem();

  int32_t structSize = sizeof(SendMessageOptions);
  uint32_t optionFlags = 0;
  SendOptionsExtension* extension = nullptr;
  Message* message = nullptr;
  MessageFullID fullID = 0;
  int32_t convID = ConvID_Unset;
};

// One use of a session (or none).
class MORVO_API PumpSessionRef {
 public:
  // References of several sessions.
  class MORVO_API Array {
   public:
    // A count below 1 makes one empty reference.
    explicit Array(int count);
    Array(const Array& other);
    Array& operator=(const Array&) = delete;
    ~Array();
    PumpSessionRef& operator[](int index) { return m_refs[index]; }
    int count() const { return m_count; }

   private:
    PumpSessionRef* m_refs;
    int32_t m_count;
  };

  PumpSessionRef() = default;
  // Adds a use of the session.
  explicit PumpSessionRef(PumpSession* session);
  PumpSessionRef(const PumpSessionRef& other) : PumpSessionRef(other.m_session) {}
  PumpSessionRef(PumpSessionRef&& other) noexcept : m_session(other.m_session) { other.m_session = nullptr; }
  PumpSessionRef& operator=(const PumpSessionRef& other);
  PumpSessionRef& operator=(PumpSessionRef&& other) noexcept;
  ~PumpSessionRef() { reset(); }

  void reset();
  PumpSession* get() const { return m_session; }
  PumpSession* operator->() const { return m_session; }
  explicit operator bool() const { return m_session != nullptr; }

  // Takes over a use the caller already holds.
  static PumpSessionRef adopt(PumpSession* session);

 private:
  PumpSession* m_session = nullptr;
};

class MORVO_API PumpSession {
 public:
  struct NewLocalPumpInfo {
    uint32_t reserved = 0;
    const PumpCallbacks* cliToServerCallbacks = nullptr;
    void* cliToServerArgument = nullptr;
    const PumpCallbacks* srvToClientCallbacks = nullptr;
    void* srvToClientArgument = nullptr;
  };

  // Where and how a client session reaches its server.
  struct MORVO_API PumpConnectInfo {
    PumpConnectInfo();
    ~PumpConnectInfo();
    PumpConnectInfo(const PumpConnectInfo& other) = default;
    PumpConnectInfo& operator=(const PumpConnectInfo& other) = default;

    int32_t structSize;
    KUtils::CharString serverHost;
    int32_t serverPort = -1;
    KUtils::CharString endpointPath;
    // Zero means the HTTP client's default.
    timeval connectionTimeout{0, 0};
    // Also both time-outs of the upstream connections.
    timeval requestTimeout{0, 0};
    // 1 to 6.
    int32_t upstreamConnections = 3;
    // Non-zero: every upstream chunk goes pipelined over the first upstream
    // connection, unless a proxy is on the path.
    int32_t singleUpstreamMode = 1;
    // Null: plain HTTP. Not owned.
    const ClientSSLConfiguration* tls = nullptr;
    KUtils::CharString proxyHost;
    int32_t proxyPort = -1;
  };

  virtual ~PumpSession();
  PumpSession(const PumpSession&) = delete;
  PumpSession& operator=(const PumpSession&) = delete;

  // The client side of a session over HTTP; nothing is connected yet.
  static mgbool NewClientSide(Err& err, const PumpConnectInfo& info, const PumpCallbacks* callbacks,
                              void* callbackArgument, PumpSessionRef& out, void* ext);
  // Client sessions: starts the connection attempt. The query (a leading
  // "?" is skipped) follows the downstream URL.
  mgbool connectToServer(Err& err, const Headers* extraHeaders, const char* query);

  // Two sessions joined inside this process; a send on one hands the message
  // object to the other.
  static mgbool NewInProcessLocal(Err& err, const NewLocalPumpInfo& info, PumpSessionRef& cliToServer,
                                  PumpSessionRef& srvToClient, void* ext);

  mgbool getConnectDoneEventObject(Err& err, OneShotEvent& out) const;
  mgbool waitConnectDone() const;
  // On success the session owns the message and options.fullID names it.
  mgbool send(Err& err, SendMessageOptions& options);
  mgbool receive(Err& err, ReceiveMessageOptions& options);
  mgbool cancelFreestandingMessage(Err& err, MessageFullID id);
  mgbool cancelMessagesByType(Err& err, MessageCode code);
  mgbool unstallConversationReceiveQueue(Err& err, ConversationID id);
  mgbool installTimedCallback(Err& err, void* userEventId, const timeval* interval);
  void abort();
  mgbool isInAbortState() const;
  void incrementUseCount();
  void decrementUseCount();

  // Callbacks may be swapped between begin and end, atomically with respect
  // to their use.
  void* replaceCallbackBegin();
  void replaceCallbackEnd(void* token);
  void* replaceCallbackFunctionCBA(void* token, void* newArgument);
  void replaceCallbackFunctionMessageFactory(void* token, MessageFactoryFn* fn);
  void replaceCallbackFunctionMessageReceived(void* token, MessageReceivedFn* fn);
  void replaceCallbackFunctionOnIncomingFileAttachment(void* token, IncomingFileAttachmentFn* fn);
  void replaceCallbackFunctionOnSessionError(void* token, SessionErrorFn* fn);
  void replaceCallbackFunctionOnSessionFini(void* token, SessionFiniFn* fn);
  void replaceCallbackFunctionOnSessionUltimateFini(void* token, SessionUltimateFiniFn* fn);
  void replaceCallbackFunctionSessionEvent(void* token, SessionEventFn* fn);

 protected:
  PumpSession() = default;
};

struct PumpGroupCallbacks {
  int32_t structSize = sizeof(PumpGroupCallbacks);
  // A free message of a member arrived; listIndex names the group's priority
  // list it was appended to (priority - 1).
  void (*messageArrived)(PumpSessionGroup* group, Message* message, void* argument, int32_t* listIndex) = nullptr;
};

class MORVO_API PumpSessionGroup {
 public:
  PumpSessionGroup();
  // Aborts every member, waits until all have left and destroys the messages
  // still held.
  ~PumpSessionGroup();
  PumpSessionGroup(const PumpSessionGroup&) = delete;
  PumpSessionGroup& operator=(const PumpSessionGroup&) = delete;

  mgbool addToGroup(Err& err, const PumpSessionRef& session);
  void abortAll();
  void setCallbacks(const PumpGroupCallbacks* callbacks, void* argument);
  // Takes a free message of the members, by the rules of a free receive on a
  // session; options.convID must be 0. Without members it reports the
  // session-over flag.
  mgbool receive(Err& err, ReceiveMessageOptions& options);

 private:
  std::shared_ptr<PumpGroupRecord> m_record;
};

}  // namespace Morvo::Networking
