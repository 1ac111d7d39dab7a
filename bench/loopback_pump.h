#pragma once
// For the benchmarks: one pump session pair over loopback HTTP, a server
// endpoint and a client connected to it, both sides making their messages
// with one factory.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "morvo_networking/http_endpoint.h"
#include "morvo_networking/pump.h"
#include "morvo_networking/pump_server.h"

namespace bench {

// The server's side of the pair: the session its endpoint started.
struct ServedPump {
  Morvo::Networking::MessageFactoryFn factory = nullptr;
  Morvo::Networking::PumpSessionRef session;
  std::atomic<bool> started{false};
};

// A session that fails says why on standard error: a run whose session ended
// early has no figures.
inline void printSessionError(const char* side, const Morvo::Networking::ErrorInfo& info) {
  const char* text = info.err.getErrMsg();
  std::fprintf(stderr, "%s pump session failed (kind %d): %s\n", side, info.kind, text ? text : "");
}

// Starts `server` with a pump endpoint at `path` on 127.0.0.1 and connects
// `client` to it, both with `served.factory`; returns once the server's
// session started. False, with `err`, when the server does not start or the
// client does not connect.
inline bool openLoopbackPump(Morvo::Err& err, Morvo::Networking::HttpServer& server, const char* path,
                             ServedPump& served, Morvo::Networking::PumpSessionRef& client) {
  using namespace Morvo::Networking;
  auto* endpoint = new ServerPumpEndpoint(path, &served);
  endpoint->callbacks.connect = [](IncomingPumpConnectionRequest&, void* user, PumpCallbacks& callbacks,
                                   void*& argument) {
    callbacks.messageFactory = static_cast<ServedPump*>(user)->factory;
    callbacks.sessionErrorCb = [](PumpSession*, const ErrorInfo& info, void*) { printSessionError("server", info); };
    callbacks.sessionStartedCb = [](PumpSession* session, void* self) {
      auto& side = *static_cast<ServedPump*>(self);
      side.session = PumpSessionRef(session);
      side.started = true;
    };
    argument = user;
    return 0;
  };
  server.addEndpoint(err, endpoint);
  HttpServer::ServerSettings settings;
  HttpServer::ListeningAt at;
  at.address = IP("127.0.0.1");
  settings.listenOn.append(at);
  if (!server.start(err, settings)) return false;
  const HttpServer::ListeningAt* listening = nullptr;
  server.getListeningOn(listening);

  PumpCallbacks callbacks;
  callbacks.messageFactory = served.factory;
  callbacks.sessionErrorCb = [](PumpSession*, const ErrorInfo& info, void*) { printSessionError("client", info); };
  PumpSession::PumpConnectInfo info;
  info.serverHost = KUtils::CharString("127.0.0.1");
  info.serverPort = listening->port;
  info.endpointPath = KUtils::CharString(path);
  if (!PumpSession::NewClientSide(err, info, &callbacks, nullptr, client, nullptr) ||
      !client->connectToServer(err, nullptr, nullptr) || !client->waitConnectDone()) {
    return false;
  }
  while (!served.started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

}  // namespace bench
