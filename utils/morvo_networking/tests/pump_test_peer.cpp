// A pump peer in a process of its own, for the tests that run a session
// between two processes. It reports on stdout, one line per event, and ends
// when its standard input closes (the test went away) or when it is killed.
//
//   pump_test_peer server [keepAliveMs]
//     Serves "/dr2/livelink/" on 127.0.0.1 (a port of the library's choice)
//     with the live-link connect callback. Prints "port N" first, then
//     "log <line>" for the live-link log, "started" for an accepted session,
//     "eos" when the client's end-of-session message was taken and "fini"
//     when the session ended. Every free message is echoed with its memory
//     attachments; a conversation starter is answered by one message that
//     ends the conversation. A message "send-file FOLDER NAME" is answered
//     with the file FOLDER/NAME, sent in pieces of 1 MB with 64 kB blocks
//     (attachment 1 of messages of code 200).
//
//   pump_test_peer client PORT
//     Connects a live-link session to the server on PORT, prints
//     "connected", then waits.

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "live_link_double.h"
#include "morvo_networking/asset_file_stream.h"
#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking/pump.h"
#include "morvo_networking/pump_server.h"
#include "test_message.h"
#include "test_paths.h"

using namespace Morvo;
using namespace Morvo::Networking;
using Morvo::Networking::testing::TestMessage;

namespace {

std::mutex g_printLock;

void say(const std::string& line) {
  std::lock_guard guard(g_printLock);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void waitForStdinToClose() {
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
}

// The server's live-link session: taken from sessionStartedCb, served by
// the echo thread.
struct EchoState {
  std::mutex lock;
  std::condition_variable changed;
  PumpSessionRef session;
  Morvo::Networking::testing::LiveLinkEndpointDouble* manager = nullptr;
  bool stopping = false;
};

Message* makeMessage(const PumpSession*, void*, MessageCode code) { return new TestMessage({}, 3, code); }

// The reply to a received message: its text, priority and memory attachments.
TestMessage* echoOf(Message& received) {
  auto& original = static_cast<TestMessage&>(received);
  auto* reply = new TestMessage(original.text, original.priority);
  Err err;
  for (AttachmentID id = 0xFFFFFFFFu; received.getAttachmentInfo(id, nullptr, nullptr) == AttachmentType_Memory; --id) {
    Buffer bytes;
    received.getMemAttachment(err, id, bytes, false);
    reply->addMemAttachment(err, id, bytes);
  }
  return reply;
}

constexpr MessageCode kPieceCode = 200;
constexpr AttachmentID kFileAttachment = 1;

mgbool sendPiece(Err& err, SendPieceMessageInfo& info, MessageFullID& id) {
  auto& session = *static_cast<PumpSessionRef*>(info.user);
  // Each piece reads through a file object of its own: the session's worker
  // reads the blocks of one piece while this thread attaches the next one.
  AssetFile::Ref own = AssetFile::New();
  uint32_t blockSize = info.file->getBlockSize();
  if (!own->setPath(info.file->getBasePath(), info.file->getSpecificPath()) ||
      !own->openExisting(err, blockSize, AssetFile::Open_ReadOnly))
    return false;
  auto* message = new TestMessage("piece " + std::to_string(info.pieceIndex), 3, kPieceCode);
  SendMessageOptions options;
  options.message = message;
  options.optionFlags = SendMessageOptions::SMO_OwnsMessage;
  options.convID = 0;
  if (!message->addFileAttachment(err, kFileAttachment, own, 0, nullptr, static_cast<int>(info.firstBlock),
                                  info.blockCount) ||
      !session->send(err, options))
    return false;
  id = options.fullID;
  return true;
}

void sendFile(PumpSessionRef& session, const std::string& request) {
  const size_t space = request.find(' ', 10);
  AssetFile::Ref file = AssetFile::New();
  Err err;
  uint32_t blockSize = 65536;
  uint32_t pieceBytes = 1000000;
  int remaining = -1;
  TransmitAssetInPieces transmitter;
  if (space == std::string::npos ||
      !file->setPath(request.substr(10, space - 10).c_str(), request.substr(space + 1).c_str()) ||
      !file->openExisting(err, blockSize, AssetFile::Open_ReadOnly) ||
      !transmitter.initializeAsSender(err, file, pieceBytes) ||
      !transmitter.sendPieces(err, remaining, &sendPiece, &session) || remaining != 0)
    say(std::string("send-file failed ") + (err.getErrMsg() ? err.getErrMsg() : ""));
}

void echo(PumpSessionRef session) {
  for (;;) {
    ReceiveMessageOptions options;
    options.inFlags = ReceiveMessageOptions::RMO_Wait;
    Err err;
    if (!session->receive(err, options) || (options.outFlags & ReceiveMessageOptions::RMO_SessionOver)) {
      if (options.message) options.message->destroySelf();
      return;
    }
    Message* received = options.message;
    options.message = nullptr;
    if (received->flags & Message::MF_EndOfSession) {
      say("eos");
      received->destroySelf();
      return;
    }
    if (static_cast<TestMessage*>(received)->text.rfind("send-file ", 0) == 0) {
      sendFile(session, static_cast<TestMessage*>(received)->text);
      received->destroySelf();
      continue;
    }
    SendMessageOptions reply;
    reply.optionFlags = SendMessageOptions::SMO_OwnsMessage;
    reply.message = echoOf(*received);
    reply.convID = 0;
    if (received->id & (uint64_t{1} << 62)) {
      reply.convID = static_cast<int32_t>(static_cast<ConversationID>(received->id));
      reply.message->flags |= Message::MF_EndsTheConversation;
    }
    received->destroySelf();
    if (!session->send(err, reply)) say(std::string("send failed ") + err.getErrMsg());
  }
}

int runServer(uint32_t keepAliveMs) {
  EchoState state;
  PumpCallbacks callbacks;
  callbacks.messageFactory = &makeMessage;
  callbacks.keepAliveIntervalMs = keepAliveMs;
  callbacks.sessionStartedCb = [](PumpSession* session, void* argument) {
    auto& echoState = *static_cast<EchoState*>(argument);
    say("started");
    std::lock_guard guard(echoState.lock);
    echoState.session = PumpSessionRef(session);
    echoState.changed.notify_all();
  };
  callbacks.sessionFiniCb = [](PumpSession*, uint32_t, void* argument) {
    auto& echoState = *static_cast<EchoState*>(argument);
    say("fini");
    echoState.manager->sessionEnded();
  };
  Morvo::Networking::testing::LiveLinkEndpointDouble manager(callbacks, &state, [](const std::string& line) { say("log " + line); });
  state.manager = &manager;

  HttpServer server;
  auto* endpoint = new ServerPumpEndpoint("/dr2/livelink/", &manager);
  endpoint->callbacks.connect = &Morvo::Networking::testing::LiveLinkEndpointDouble::onServiceRequest;
  Err err;
  server.addEndpoint(err, endpoint);
  HttpServer::ServerSettings settings;
  settings.workerThreads = 2;
  HttpServer::ListeningAt entry;
  entry.address = IP("127.0.0.1");
  settings.listenOn.append(entry);
  if (!server.start(err, settings)) {
    say(std::string("error ") + err.getErrMsg());
    return 1;
  }
  const HttpServer::ListeningAt* listening = nullptr;
  server.getListeningOn(listening);
  say("port " + std::to_string(listening->port));

  std::thread echoThread([&state] {
    for (;;) {
      PumpSessionRef session;
      {
        std::unique_lock guard(state.lock);
        state.changed.wait(guard, [&] { return static_cast<bool>(state.session) || state.stopping; });
        if (state.stopping) return;
        session = std::move(state.session);
      }
      echo(std::move(session));
    }
  });
  waitForStdinToClose();
  {
    std::lock_guard guard(state.lock);
    state.stopping = true;
    state.changed.notify_all();
  }
  echoThread.join();
  server.stop(0);
  return 0;
}

int runClient(int port) {
  static std::atomic<bool> failed{false};
  PumpCallbacks callbacks;
  callbacks.messageFactory = &makeMessage;
  callbacks.sessionErrorCb = [](PumpSession*, const ErrorInfo&, void*) { failed = true; };
  PumpSession::PumpConnectInfo info;
  info.serverHost = KUtils::CharString("127.0.0.1");
  info.serverPort = port;
  info.endpointPath = KUtils::CharString("/dr2/livelink/");
  PumpSessionRef session;
  Err err;
  if (!PumpSession::NewClientSide(err, info, &callbacks, nullptr, session, nullptr) ||
      !session->connectToServer(err, nullptr, "service=livelink&proto=200")) {
    say(std::string("error ") + err.getErrMsg());
    return 1;
  }
  session->waitConnectDone();
  say(failed.load() ? "failed" : "connected");
  waitForStdinToClose();
  session->abort();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  if (!scope.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) {
    say(std::string("error ") + (error.ptr() ? error.ptr() : ""));
    return 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], "server") == 0)
    return runServer(argc >= 3 ? static_cast<uint32_t>(std::atoi(argv[2])) : 5000);
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) return runClient(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: %s server [keepAliveMs] | client PORT\n", argv[0]);
  return 2;
}
