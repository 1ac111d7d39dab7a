/*
 * Brings the library up and down for the whole process around one global g_context: OpenSSL, the
 * libevent and libevhtp hooks, the resource directory, the default client TLS settings and the
 * HTTP client workers. NetworkingContext's functions work on g_context, and ContextAccess opens
 * its fields to the free functions. initializeProcess() has to succeed before
 * establishClientRequestPool(); NetworkingContextInitializerRAII runs the steps in order and
 * undoes them at the end of its scope. The termination state decides how much teardown still
 * happens.
 */
#include <event2/event.h>
#include <event2/thread.h>
#include <evhtp/evhtp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <kutils/files/file_utils.h>
#include <kutils/strings/format_text.h>
#include <kutils/files/path_text.h>
#include <kutils/strings/string_builder.h>
#include <kutils/files/temp_files.h>

#include "morvo_networking/address_and_port.h"
#include "morvo_networking/debug.h"
#include "morvo_networking/err.h"
#include "morvo_networking/misc_utils.h"
#include "morvo_networking/networking_context.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking/threads.h"
#include "morvo_networking_private/backoff.h"
#include "morvo_networking_private/console.h"
#include "morvo_networking_private/event_pool.h"
#include "morvo_networking_private/http_client_worker.h"
#include "morvo_networking_private/http_server_private.h"
#include "morvo_networking_private/sys.h"

namespace Morvo::Networking {

struct ContextAccess;

namespace {

constexpr const char* kTemporaryDirectory = "$$temp";
constexpr const char* kCABundle = "morvo_cacert.pem";

NetworkingContext g_context;

// Memory functions handed to libevent and libevhtp.
void* hookAlloc(size_t size) { return size ? std::malloc(size) : nullptr; }
void* hookRealloc(void* block, size_t size) {
  if (!block) return hookAlloc(size);
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}
void hookFree(void* block) { std::free(block); }

void libeventLog(int severity, const char* message) {
  const char* name = severity == EVENT_LOG_DEBUG ? "debug"
                     : severity == EVENT_LOG_MSG ? "msg"
                     : severity == EVENT_LOG_WARN ? "warn"
                     : severity == EVENT_LOG_ERR  ? "error"
                                                  : "?";
  Debug::traceIt("{%llx libevent %s} %s\n", static_cast<unsigned long long>(sys::currentThreadId()), name, message);
}

void libeventSilent(int, const char*) {}

char* heapCopy(const char* text) {
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Cleanup action that owns userData, a copy of the path separate from m_resourceDirectory, and
// frees it whether or not the removal worked. The directory itself is tried only after its
// contents are gone; a failure is printed and the shutdown goes on.
void eraseTemporaryDirectory(void* userData) {
  char* dir = static_cast<char*>(userData);
  Err err;
  if (!MiscUtils::eraseSubdirectoryContents(err, dir)) {
    KUtils::debugPrintf("Could not remove contents of temporary resources dir %s: %s\n", dir, err.getErrMsg());
  } else if (KUtils::ErrorCode removed = KUtils::removeDirectory(dir)) {
    KUtils::debugPrintf("Could not remove temporary resources dir %s: %s\n", dir, removed.toString().ptr());
  }
  std::free(dir);
}

}  // namespace

// Internal access to the context's fields for the library's own modules.
struct ContextAccess {
  // ProcessExiting and Unloading are final. A failed exchange reloads current, so the loop tests
  // the new value before trying again: EndsAfterShutdown may still become ProcessExiting, but
  // Unloading then leaves ProcessExiting as it is.
  static void markTermination(uint32_t state) {
    uint32_t current = g_context.m_terminationState.load();
    while (current != NetworkingContext::ProcessExiting && current != NetworkingContext::Unloading &&
           !g_context.m_terminationState.compare_exchange_weak(current, state)) {
    }
  }
  static bool hasResourceDirectory() { return g_context.m_resourceDirectory.load() != nullptr; }
  static std::atomic<uint64_t>& poolSpinOwner() { return g_context.m_poolSpinOwner; }
  static std::vector<HttpClientWorkerThread*>& clientWorkers() { return g_context.m_clientWorkers; }
  static uint64_t nextRequestId() { return ++g_context.m_requestCounter; }
  // Does not return: the process aborts even if the handler comes back. The message lives on this
  // stack frame, so a handler that keeps it must copy it.
  static void fatal(int error) {
    char message[80];
    std::snprintf(message, sizeof message, "libevent reported fatal error 0x%08x", static_cast<unsigned>(error));
    if (g_context.m_terminateHandler) g_context.m_terminateHandler(g_context.m_terminateHandlerData, message);
    std::abort();
  }
};

namespace {

// The process is ending: shutdown and initialisation are off from here on.
void onProcessExit() {
  if (getMorvoNetworkingContext()->getFlags() == 0) return;
  ContextAccess::markTermination(NetworkingContext::ProcessExiting);
}

__attribute__((destructor)) void onLibraryUnload() {
  if (getMorvoNetworkingContext()->getFlags() != 0) ContextAccess::markTermination(NetworkingContext::Unloading);
}

}  // namespace

namespace {
void libeventFatal(int error) { ContextAccess::fatal(error); }
}  // namespace

NetworkingContext::NetworkingContext() = default;

// When the process is exiting, the event pool is merely retired and the memory left in place.
// Otherwise the pool is retired before its blocks are freed: state 2 sends acquireRecord() to the
// heap, while under state 1 it could fill the pool again.
NetworkingContext::~NetworkingContext() {
  auto& poolState = detail::oneShotEventPoolState();
  if (m_terminationState.load() == ProcessExiting) {
    uint32_t one = 1;
    poolState.compare_exchange_strong(one, 2);
    return;
  }
  ClientSSLConfiguration::Delete(m_defaultClientConfig);
  uint32_t one = 1;
  poolState.compare_exchange_strong(one, 2);
  detail::freeOneShotEventPool();
  std::free(m_resourceDirectory.exchange(nullptr));
}

// May be called again after deinitializeProcess(). The hook flags and the OpenSSL state outlive
// that shutdown, so a second start skips those steps and repeats the others.
mgbool NetworkingContext::initializeProcess(Err& err) {
  if (err.hasError()) return false;
  NetworkingContext& c = g_context;
  if (c.m_terminationState.load() != Running)
    return MORVO_ERR(err, ErrShuttingDown, "Initialization after process termination");
  if (c.m_flags.load() & Initialized) return MORVO_ERR(err, ErrAlreadyDone, nullptr);
  // Exit handlers run in the reverse order of their registration: one
  // registered after the context was built runs before its destructor, which
  // then knows that the process is exiting.
  static std::once_flag exitHandler;
  std::call_once(exitHandler, [] { std::atexit(&onProcessExit); });
  if (c.m_openSslState == -1)
    return MORVO_ERR(err, ErrNotInitialized, "OpenSSL initialization failed on a previous call; cannot continue");
  // 0 means not tried, 1 done and -1 failed. A failure is remembered, so later calls stop above
  // instead of trying OpenSSL again.
  if (c.m_openSslState == 0) {
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_ENGINE_RDRAND, nullptr) != 1) {
      c.m_openSslState = -1;
      return MORVO_ERR(err, ErrOpenSSL, "OPENSSL_init_ssl failed with code %u", static_cast<unsigned>(ERR_get_error()));
    }
    c.m_openSslState = 1;
  }
  // Writes to a socket whose peer went away fail with EPIPE instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  c.m_flags |= SocketsStarted;
  if (!(c.m_flags.load() & LibeventHooks)) {
    // libevhtp passes its memory functions on to libevent; both before the
    // first event base, and the threading set-up after them.
    evhtp_set_mem_functions(&hookAlloc, &hookRealloc, &hookFree);
    event_set_fatal_callback(&libeventFatal);
    evthread_use_pthreads();
    c.m_flags |= LibeventHooks;
  }
  // Outside the once-only blocks, because deinitializeProcess() swaps in libeventSilent and a
  // second start has to bring the log back.
  event_set_log_callback(&libeventLog);
  if (!(c.m_flags.load() & LibevhtpHooks)) {
    evhtp_ssl_use_threads();
    c.m_flags |= LibevhtpHooks;
  }
  delete c.m_waiterBlock;
  c.m_waiterBlock = new WaiterBlock;
  c.m_flags |= Initialized;
  // Opens the pool from state 0 and no other: it stays at 1 over a restart, and once retired to 2
  // it is not reopened.
  uint32_t zero = 0;
  detail::oneShotEventPoolState().compare_exchange_strong(zero, 1);
  return true;
}

mgbool NetworkingContext::setNetworkingResourceDirectory(Err& err, const char* path) {
  if (err.hasError()) return false;
  NetworkingContext& c = g_context;
  if (!path) return MORVO_ERR(err, ErrInvalidArgument, nullptr);
  if (c.m_resourceDirectory.load())
    return MORVO_ERR(err, ErrOnlyOnce, "setNetworkingResourceDirectory can only be called once");
  if (std::strcmp(path, kTemporaryDirectory) == 0) {
    // Just notes the wish; getNetworkingResourceDirectory() creates the directory when it is first
    // asked for.
    c.m_flags |= TemporaryResourceDir;
    return true;
  }
  const KUtils::CharString normal = KUtils::normalizePath(MiscUtils::pathToNativeForm(path).ptr());
  const char* text = normal.ptr() ? normal.ptr() : "";
  if (!*text || !KUtils::isDirectory(text)) return MORVO_ERR(err, ErrFile, "%s is not a valid directory", text);
  std::free(c.m_resourceDirectory.exchange(heapCopy(text)));
  return true;
}

// The pointer belongs to the context and is freed by deinitializeProcess(), so it must not be kept
// across a shutdown; it is null when no directory was set. In temporary mode the directory is
// created on first use. The test is repeated under m_resourceLock, so two threads arriving
// together create just one.
const char* NetworkingContext::getNetworkingResourceDirectory(mgbool* isTemporary) {
  NetworkingContext& c = g_context;
  const bool temporary = (c.m_flags.load() & TemporaryResourceDir) != 0;
  if (isTemporary) *isTemporary = temporary;
  if (!temporary || c.m_resourceDirectory.load()) return c.m_resourceDirectory.load();
  std::lock_guard guard(c.m_resourceLock);
  if (!c.m_resourceDirectory.load()) {
    // A new directory of the owner's alone, never one that existed before.
    KUtils::CharString created;
    KUtils::CharString dir;
    if (KUtils::createTempDirectory(created, nullptr) == 0) {
      dir = KUtils::normalizePath(created.ptr());
      c.m_cleanupActions.push_back({&eraseTemporaryDirectory, heapCopy(dir.ptr())});
    } else {
      // This folder is shared with other programs, so no cleanup action is registered that would
      // empty it.
      dir = KUtils::CharString(KUtils::getTempFolder());
    }
    std::free(c.m_resourceDirectory.exchange(heapCopy(dir.ptr())));
  }
  return c.m_resourceDirectory.load();
}

// Built once and kept across deinitializeProcess() until the context is destroyed. A bundle is
// looked for just in a directory the caller named, and a missing one is no error.
void NetworkingContext::initializeDefaultSSLConfig(Err& err) {
  if (err.hasError()) return;
  NetworkingContext& c = g_context;
  if (c.m_defaultClientConfig) return;
  auto* config = new ClientSSLConfiguration(
      err, ClientSSLConfiguration::RemoteTLS | ClientSSLConfiguration::CheckServerCertificate);
  mgbool temporary = false;
  const char* dir = getNetworkingResourceDirectory(&temporary);
  if (dir && *dir && !temporary) {
    const KUtils::CharString bundle = KUtils::joinPath(dir, kCABundle);
    if (KUtils::pathExists(bundle.ptr()) && !KUtils::isDirectory(bundle.ptr()))
      config->setCALocations(err, bundle.ptr(), nullptr);
  }
  c.m_defaultClientConfig = config;
}

// count is the wanted total, not the number to add: with 3 workers present, 5 starts 2 more and 2
// starts none. A failed start does not end the loop; the first error is reported once the other
// workers are up.
mgbool NetworkingContext::establishClientRequestPool(Err& err, int count) {
  if (err.hasError()) return false;
  NetworkingContext& c = g_context;
  if (count <= 0) return true;
  if (!(c.m_flags.load() & Initialized)) return MORVO_ERR(err, ErrNotInitialized, "NetworkingContext not properly initialized");
  const int wanted = count - static_cast<int>(c.m_clientWorkers.size());
  if (wanted <= 0) return true;
  // Workers keep raw pointers to these events, so the vector must outlive the waits at the end;
  // unique_ptr keeps each address fixed while the vector grows.
  std::vector<std::unique_ptr<OneShotEvent>> events;
  bool failed = false;
  for (int i = 0; i < wanted; ++i) {
    events.push_back(std::make_unique<OneShotEvent>());
    auto* worker = new HttpClientWorkerThread(&c.m_poolSpinOwner);
    worker->setStartEvent(events.back().get());
    {
      // Appended under the pool-wide spin word that guards the list.
      BackOff backOff(50);
      uint64_t free = 0;
      const uint64_t self = sys::currentThreadId();
      while (!c.m_poolSpinOwner.compare_exchange_weak(free, self)) {
        // A failed exchange stored the owner's thread id in free. Without this reset the next
        // attempt would match that id and take the word from its owner.
        free = 0;
        backOff.step();
      }
      c.m_clientWorkers.push_back(worker);
      c.m_poolSpinOwner = 0;
    }
    Err startErr;
    if (!worker->start(startErr, nullptr)) {
      // No thread will signal this event, so it is set here; the wait below would otherwise hang.
      events.back()->set();
      if (!failed) err.copyFrom(startErr);
      failed = true;
    }
  }
  for (auto& event : events) event->wait();
  return !failed;
}

void NetworkingContext::addShutdownCleanupAction(CleanupAction action, void* userData) {
  g_context.m_cleanupActions.push_back({action, userData});
}

void NetworkingContext::installTerminateHandler(TerminateHandler handler, void* userData) {
  g_context.m_terminateHandler = handler;
  g_context.m_terminateHandlerData = userData;
}

// Servers and client workers stop first, before the cleanup actions remove things such as the
// temporary directory. EndsAfterShutdown still runs the full sequence; ProcessExiting and
// Unloading skip it.
void NetworkingContext::deinitializeProcess() {
  NetworkingContext& c = g_context;
  const uint32_t state = c.m_terminationState.load();
  if (state == ProcessExiting || state == Unloading) return;
  stopRunningHttpServers();
  shutdownHttpClientThreadPool();
  c.m_flags &= ~Initialized;
  delete c.m_waiterBlock;
  c.m_waiterBlock = nullptr;
  // Actions may register further actions; they run in order of registration.
  while (!c.m_cleanupActions.empty()) {
    // Copied and erased before the call, because an action that registers another can reallocate
    // the vector.
    const CleanupNode node = c.m_cleanupActions.front();
    c.m_cleanupActions.erase(c.m_cleanupActions.begin());
    node.action(node.userData);
  }
  LongLivedThread::releaseUnusedStandaloneThreads();
  c.m_flags &= ~SocketsStarted;
  if (c.m_flags.load() & LibeventHooks) event_set_log_callback(&libeventSilent);
  std::lock_guard guard(c.m_resourceLock);
  std::free(c.m_resourceDirectory.exchange(nullptr));
  c.m_flags &= ~TemporaryResourceDir;
}

ClientSSLConfiguration* NetworkingContext::getDefaultClientSSLConfiguration() { return g_context.m_defaultClientConfig; }

uint32_t NetworkingContext::getFlags() { return g_context.m_flags.load(); }

uint32_t NetworkingContext::getTerminationState() { return g_context.m_terminationState.load(); }

int NetworkingContext::clientWorkerCount() { return static_cast<int>(g_context.m_clientWorkers.size()); }

std::atomic<uint64_t>& poolSpinOwner() { return ContextAccess::poolSpinOwner(); }

std::vector<HttpClientWorkerThread*>& clientWorkers() { return ContextAccess::clientWorkers(); }

uint64_t nextRequestId() { return ContextAccess::nextRequestId(); }

// --- NetworkingContextInitializerRAII -----------------------------------------

NetworkingContextInitializerRAII::NetworkingContextInitializerRAII(uint32_t flags) : m_flags(flags) {}

NetworkingContextInitializerRAII::~NetworkingContextInitializerRAII() {
  m_flags |= Ending;
  deinitialize((m_flags & ProcessEndsAfterScope) != 0);
}

// InitializedHere is set last, so after a failure the destructor tears nothing down and a later
// call runs the steps again.
mgbool NetworkingContextInitializerRAII::initializeDefault(const char* resourceDirectory,
                                                           KUtils::CharString& errorText) {
  if (m_flags & InitializedHere) return true;
  auto fail = [&](const char* format, const Err& err) {
    KUtils::StringBuilder text(1024);
    text.appendFormat(format, err.getErrMsg() ? err.getErrMsg() : "");
    errorText = KUtils::CharString(text.ptr());
    return mgbool(false);
  };
  Err err;
  if (!NetworkingContext::initializeProcess(err)) {
    if (err.getCode() != ErrAlreadyDone) return fail("morvo_networking: initializeProcess() failed: %s\n", err);
    // Earlier initialization by other code counts as success. The error has to be cleared, since
    // the calls below return at once when err holds one.
    err.setError(0, nullptr, 0, nullptr);
  }
  if (resourceDirectory && !ContextAccess::hasResourceDirectory() &&
      !NetworkingContext::setNetworkingResourceDirectory(err, resourceDirectory))
    return fail("morvo_networking: %s\n", err);
  NetworkingContext::initializeDefaultSSLConfig(err);
  if (err.hasError()) return fail("morvo_networking: initializeDefaultSSLConfig() failed: %s\n", err);
  if (!NetworkingContext::establishClientRequestPool(err, 1))
    return fail("morvo_networking: initClientRequestPool() failed: %s\n", err);
  m_flags |= InitializedHere;
  return true;
}

// Clearing InitializedHere first turns a repeated call into a no-op. KeepInitialized holds back
// the teardown just at the end of the scope, where the destructor has set Ending; an explicit call
// still shuts down.
void NetworkingContextInitializerRAII::deinitialize(mgbool processIsTerminating) {
  if (!(m_flags & InitializedHere)) return;
  m_flags &= ~InitializedHere;
  if ((m_flags & KeepInitialized) && (m_flags & Ending)) return;
  // Set before the teardown: initializeProcess() then refuses to start again, while
  // deinitializeProcess() still runs.
  if (processIsTerminating) ContextAccess::markTermination(NetworkingContext::EndsAfterShutdown);
  NetworkingContext::shutdownHttpClientThreadPool();
  NetworkingContext::deinitializeProcess();
}

}  // namespace Morvo::Networking

uint32_t getMorvoNetworkingABIVersion() { return 0x10000; }

Morvo::Networking::NetworkingContext* getMorvoNetworkingContext() { return &Morvo::Networking::g_context; }
