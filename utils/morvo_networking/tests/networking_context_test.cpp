/*
 * Drives the networking library through start, timer callbacks on its workers and shutdown, and
 * checks the state seen after each step. Most tests open an initializer scope whose end shuts the
 * library down, and declare their events after it so that these are destroyed while the workers
 * still run. Callbacks get a test-owned struct through userData; the worker writes it and the test
 * thread polls its atomics. Facts that last for a whole process, such as the resource directory
 * and the behaviour at exit, are checked in separate processes.
 */
#include "morvo_networking/networking_context.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>
#include <string>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "morvo_networking/err.h"
#include "morvo_networking/ssl.h"
#include "morvo_networking/timeout_event.h"
#include "morvo_networking/pump.h"
#include "morvo_networking/http_client.h"
#include "support/fresh_process.h"
#include "test_paths.h"

namespace Morvo::Networking {
namespace {

using namespace std::chrono_literals;

// Scopes are not counted: the end of the inner scope stops the library although the first scope is
// still alive, and a later scope can start it again.
TEST(NetworkingContextConcurrency, SecondScopeSucceedsAndShutsDownForEveryone) {
  EXPECT_EQ(getMorvoNetworkingABIVersion(), 0x10000u);
  NetworkingContextInitializerRAII first(0);
  KUtils::CharString error;
  ASSERT_TRUE(first.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error)) << error.ptr();
  EXPECT_TRUE(NetworkingContext::getFlags() & NetworkingContext::Initialized);
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 1);
  ClientSSLConfiguration* config = NetworkingContext::getDefaultClientSSLConfiguration();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->getFlags(), 0xAu);
  EXPECT_STREQ(config->getCAFile().ptr(), (std::string(MORVO_NETWORKING_RESOURCE_DIR) + "/morvo_cacert.pem").c_str());
  Err err;
  // Asking for a pool no larger than the running one succeeds and adds no worker.
  EXPECT_TRUE(NetworkingContext::establishClientRequestPool(err, 1));
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 1);
  {
    NetworkingContextInitializerRAII second(0);
    ASSERT_TRUE(second.initializeDefault(nullptr, error));
  }
  EXPECT_FALSE(NetworkingContext::getFlags() & NetworkingContext::Initialized);
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 0);
  // Started again; the hooks stay installed.
  NetworkingContextInitializerRAII third(0);
  // Passing the directory again is accepted here, while a second direct call to
  // setNetworkingResourceDirectory fails with ErrOnlyOnce.
  ASSERT_TRUE(third.initializeDefault(MORVO_NETWORKING_RESOURCE_DIR, error));
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 1);
}

// The resource directory is set once a process, and the context stays
// uninitialised until a scope starts it: what another test of the
// executable set or started before this one must not count, so the checks
// run in a fresh start.
bool resourceDirectoryIsCheckedAndSetOnce() {
  const auto file = std::filesystem::temp_directory_path() / ("morvo_not_a_dir_" + std::to_string(::getpid()));
  std::ofstream(file) << "x";
  Err err;
  // The path exists but is a plain file, so existence alone does not satisfy the check.
  EXPECT_FALSE(NetworkingContext::setNetworkingResourceDirectory(err, file.c_str()));
  EXPECT_EQ(err.getCode(), ErrFile);
  EXPECT_EQ(std::string(err.getErrMsg()), file.string() + " is not a valid directory");
  std::filesystem::remove(file);
  Err ok;
  // The trailing slash is removed before the path is stored, as the comparison below shows.
  EXPECT_TRUE(NetworkingContext::setNetworkingResourceDirectory(ok, (std::string(MORVO_NETWORKING_RESOURCE_DIR) + "/").c_str()));
  EXPECT_STREQ(NetworkingContext::getNetworkingResourceDirectory(), MORVO_NETWORKING_RESOURCE_DIR);
  // Even the directory already in force is refused the second time.
  EXPECT_FALSE(NetworkingContext::setNetworkingResourceDirectory(ok, MORVO_NETWORKING_RESOURCE_DIR));
  EXPECT_EQ(ok.getCode(), ErrOnlyOnce);
  Err none;
  EXPECT_FALSE(NetworkingContext::setNetworkingResourceDirectory(none, nullptr));
  EXPECT_EQ(none.getCode(), ErrInvalidArgument);
  Err uninitialised;
  // No scope has started the library in this process, so the pool has nothing to attach to and the
  // call reports an error.
  EXPECT_FALSE(NetworkingContext::establishClientRequestPool(uninitialised, 1));
  EXPECT_STREQ(uninitialised.getErrMsg(), "NetworkingContext not properly initialized");
  // Folds the results of the EXPECT checks above into the one value that the calling test looks
  // at.
  return !::testing::Test::HasFailure();
}

TEST(NetworkingContext, ResourceDirectoryMustBeADirectoryAndIsSetOnce) {
  EXPECT_IN_FRESH_PROCESS(resourceDirectoryIsCheckedAndSetOnce());
}

TEST(NetworkingContextConcurrency, TemporaryResourceDirectoryLivesUntilShutdown) {
  // Declared outside the scope so that the path can still be checked after shutdown has removed
  // the directory.
  std::string dir;
  {
    NetworkingContextInitializerRAII scope(0);
    KUtils::CharString error;
    ASSERT_TRUE(scope.initializeDefault("$$temp", error)) << error.ptr();
    mgbool temporary = false;
    const char* created = NetworkingContext::getNetworkingResourceDirectory(&temporary);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(temporary);
    dir = created;
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // Only the owner may read, write or enter the directory; the mask leaves just the permission
    // bits to compare.
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    // No CA file is ever taken from the temporary directory.
    const char* caFile = NetworkingContext::getDefaultClientSSLConfiguration()->getCAFile().ptr();
    EXPECT_TRUE(!caFile || !std::string(caFile).starts_with(dir));
    // A nested file makes the directory non-empty, so shutdown has to remove the whole tree and
    // not just the top entry.
    std::filesystem::create_directories(dir + "/sub");
    std::ofstream(dir + "/sub/f") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

// Counts the runs of onTimeout and holds the delay in milliseconds that it asks for next; a rearm
// of 0 gives a single run.
struct Fires {
  std::atomic<int> count{0};
  std::atomic<uint32_t> rearm{0};
};

// Runs on a worker thread. With rearm 50 the first and second runs ask for another 50 ms, and the
// third sets 0, which ends the series at a count of 3.
void onTimeout(TimeoutEvent*, uint32_t& rearmMs, void* userData) {
  auto* fires = static_cast<Fires*>(userData);
  ++fires->count;
  rearmMs = fires->count < 3 ? fires->rearm.load() : 0;
}

TEST(TimeoutEventConcurrency, RearmedCallbackRunsAgainAndThenElapses) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  Fires rearming, once;
  rearming.rearm = 50;
  const auto begin = std::chrono::steady_clock::now();
  {
    // The events live in an inner block, so both are destroyed before the counters are read, and
    // the counters outlive them.
    TimeoutEvent repeated(&onTimeout, &rearming);
    TimeoutEvent single(&onTimeout, &once);
    repeated.setTimeout(10);
    single.setTimeout(10);
    // hasElapsed must stay false between re-armed runs, or this loop could end before the third
    // run and the count would fall short. The 5 s limit turns a lost timer into a failure instead
    // of a hang.
    while (!(repeated.hasElapsed() && single.hasElapsed()) && std::chrono::steady_clock::now() - begin < 5s)
      std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(single.hasElapsed());
    EXPECT_TRUE(repeated.hasElapsed());
  }
  EXPECT_EQ(once.count.load(), 1);
  EXPECT_EQ(rearming.count.load(), 3);
  // The three runs need at least 10 + 50 + 50 = 110 ms, measured from before the timers were set.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 110ms);
}

TEST(TimeoutEventConcurrency, ResetTimeoutStartsOverAndZeroStops) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  Fires fires;
  TimeoutEvent event(&onTimeout, &fires);
  event.setTimeout(1000);
  // Zero cancels the pending 1000 ms timeout. If it meant "fire at once", the event would have
  // elapsed within the 50 ms sleep below.
  event.setTimeout(0);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(event.hasElapsed());
  event.setTimeout(5);
  while (!event.hasElapsed()) std::this_thread::sleep_for(2ms);
  // Only the 5 ms timeout has fired; the cancelled one adds no run.
  EXPECT_EQ(fires.count.load(), 1);
}

// A callback that destroys its own event, or that lingers while another
// thread destroys it.
struct Ending {
  // Set only when the callback is to delete the event itself; when it is null, endInCallback
  // leaves the deletion to the test thread.
  TimeoutEvent* event = nullptr;
  std::atomic<bool> inCallback{false};
  std::atomic<bool> callbackDone{false};
  std::chrono::milliseconds linger{0};
};

void endInCallback(TimeoutEvent* event, uint32_t& rearmMs, void* userData) {
  auto* ending = static_cast<Ending*>(userData);
  ending->inCallback = true;
  std::this_thread::sleep_for(ending->linger);
  // Asks for another run on purpose: the event is gone or going by the time the callback returns,
  // so the request must have no effect. It is written before the delete, so the reference is not
  // used afterwards.
  rearmMs = 5;
  if (ending->event == event) delete event;
  // The Ending object belongs to the test and not to the event, so it is still valid after the
  // delete.
  ending->callbackDone = true;
}

TEST(TimeoutEventConcurrency, AnEventEndsFromItsOwnCallbackOrDuringIt) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  // Destroyed by its own callback: nothing waits for the callback to end.
  Ending own;
  own.event = new TimeoutEvent(&endInCallback, &own);
  // The event pointer is stored before the timer is armed, because the callback compares it on the
  // worker thread.
  own.event->setTimeout(1);
  const auto begin = std::chrono::steady_clock::now();
  while (!own.callbackDone && std::chrono::steady_clock::now() - begin < 2s) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(own.callbackDone.load());

  // Destroyed while its callback runs on the worker: the destructor waits
  // for the callback, which re-arms nothing.
  Ending during;
  // Long enough for the reset below to fall inside the running callback.
  during.linger = 100ms;
  auto event = std::make_unique<TimeoutEvent>(&endInCallback, &during);
  event->setTimeout(1);
  while (!during.inCallback) std::this_thread::sleep_for(1ms);
  event.reset();
  // Had the destructor not waited, the callback would still be in its 100 ms sleep and the flag
  // would be false.
  EXPECT_TRUE(during.callbackDone.load());
}

// What a worker's callback got when it asked to wait for network work.
struct WorkerWait {
  // Stored last by waitOnWorker, so once the test thread reads true it also sees the plain fields
  // below.
  std::atomic<bool> done{false};
  std::string syncError;
  // This and connectDone start as true, the value the test rejects, so a step that was skipped
  // cannot pass as a refusal.
  bool syncResult = true;
  bool connectDone = true;
};

// Tries both blocking calls from inside a timer callback. With a single worker, a wait here would
// block the very thread that has to carry out the network work, so each call has to give up
// instead.
void waitOnWorker(TimeoutEvent*, uint32_t&, void* userData) {
  auto* wait = static_cast<WorkerWait*>(userData);
  HttpClient client;
  Err err;
  client.setServer(err, "127.0.0.1", 9, nullptr);
  HttpSyncResult* result = client.requestSync(err, "/", HttpClient::Get, nullptr);
  wait->syncResult = result != nullptr;
  if (result) HttpSyncResult::Delete(result);
  // The message may be null, and a std::string must not be built from a null pointer.
  wait->syncError = err.getErrMsg() ? err.getErrMsg() : "";
  PumpCallbacks callbacks;
  callbacks.messageFactory = [](const PumpSession*, void*, MessageCode) -> Message* { return nullptr; };
  PumpSession::PumpConnectInfo info;
  info.serverHost = KUtils::CharString("127.0.0.1");
  info.serverPort = 9;
  info.endpointPath = KUtils::CharString("/pump/");
  PumpSessionRef session;
  Err sessionErr;
  // If no session can be created, connectDone keeps its initial true and the test fails.
  if (PumpSession::NewClientSide(sessionErr, info, &callbacks, nullptr, session, nullptr)) {
    wait->connectDone = session->waitConnectDone();
    session->abort();
  }
  wait->done = true;
}

TEST(TimeoutEventConcurrency, AWorkerRefusesToWaitForNetworkWork) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  WorkerWait wait;
  TimeoutEvent event(&waitOnWorker, &wait);
  event.setTimeout(1);
  const auto begin = std::chrono::steady_clock::now();
  while (!wait.done && std::chrono::steady_clock::now() - begin < 2s) std::this_thread::sleep_for(1ms);
  // Has to be an ASSERT: before done is set, the worker may still be writing the fields read
  // below.
  ASSERT_TRUE(wait.done.load());
  EXPECT_FALSE(wait.syncResult);
  EXPECT_EQ(wait.syncError, "requestSync cannot wait on a networking worker thread");
  EXPECT_FALSE(wait.connectDone);
}

// Holds the worker in a callback until released.
struct Hold {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
};

void holdWorker(TimeoutEvent*, uint32_t&, void* userData) {
  auto* hold = static_cast<Hold*>(userData);
  // Tells the test that the worker is now occupied and will take no commands until release is set.
  hold->entered = true;
  while (!hold->release) std::this_thread::sleep_for(1ms);
}

// Far more commands than the worker's socket pair holds notifications for,
// posted while the worker is busy: the poster never waits for room while
// holding the lock that the worker needs to drain the queue.
TEST(TimeoutEventConcurrency, CommandsPostedInBulkToABusyWorkerNeverStallIt) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  // With exactly one worker, the holder's callback blocks all processing of commands.
  ASSERT_EQ(NetworkingContext::clientWorkerCount(), 1);
  constexpr int kEvents = 3000;
  std::vector<std::unique_ptr<TimeoutEvent>> idle;
  for (int i = 0; i < kEvents; ++i) {
    idle.push_back(std::make_unique<TimeoutEvent>(nullptr, nullptr));
    // An hour is far beyond the test's run time, so these events stay pending and do not fire.
    idle.back()->setTimeout(3600 * 1000);
  }
  Hold hold;
  TimeoutEvent holder(&holdWorker, &hold);
  holder.setTimeout(1);
  while (!hold.entered) std::this_thread::sleep_for(1ms);
  // Each destruction posts one command without waiting for it.
  std::atomic<bool> destroyed{false};
  // The bulk destruction runs on its own thread, so a stall there cannot block the test thread
  // that has to detect it.
  std::thread destroyer([&] {
    idle.clear();
    destroyed = true;
  });
  // The whole test has 20 s. The loop below gives the destroyer up to 20 - 15 = 5 s with the
  // worker held; then the worker is released either way, which leaves about 15 s to drain the
  // queue.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!destroyed && std::chrono::steady_clock::now() < deadline - 15s) std::this_thread::sleep_for(1ms);
  hold.release = true;
  Fires fires;
  std::atomic<bool> settled{false};
  // A new timer that elapses shows that the worker got through the queue and still serves events.
  std::thread prober([&] {
    TimeoutEvent probe(&onTimeout, &fires);
    probe.setTimeout(1);
    while (!probe.hasElapsed()) std::this_thread::sleep_for(1ms);
    settled = true;
  });
  while (!(destroyed && settled) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  if (!(destroyed && settled)) {
    // The worker and the poster are stuck and cannot be stopped: fail loudly
    // instead of hanging.
    std::fprintf(stderr, "client worker stalled: destroyed %d, probe elapsed %d\n", destroyed.load() ? 1 : 0,
                 settled.load() ? 1 : 0);
    std::abort();
  }
  // Reached only when both threads have set their flags, so the joins return promptly.
  destroyer.join();
  prober.join();
  EXPECT_EQ(fires.count.load(), 1);
}

// Records which thread ran an event's callback, and that it has run.
struct Placement {
  std::atomic<uint32_t> threadId{0};
  std::atomic<bool> fired{false};
};

void recordThread(TimeoutEvent*, uint32_t&, void* userData) {
  auto* placement = static_cast<Placement*>(userData);
  placement->threadId = static_cast<uint32_t>(::gettid());
  // Stored after the thread id, so a reader that sees fired as true also sees the id.
  placement->fired = true;
}

// With two workers the loads go from 0/0 to 2/0, then 2/2, then 4/2: the tie at the third event
// goes back to the worker of the first.
TEST(TimeoutEventConcurrency, EventsGoToTheLeastLoadedWorker) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  Err err;
  ASSERT_TRUE(NetworkingContext::establishClientRequestPool(err, 2));
  EXPECT_EQ(NetworkingContext::clientWorkerCount(), 2);
  Placement placements[3];
  // Keeps the earlier events alive, so they still count towards their worker's load when the next
  // one is placed.
  std::vector<std::unique_ptr<TimeoutEvent>> events;
  for (Placement& placement : placements) {
    events.push_back(std::make_unique<TimeoutEvent>(&recordThread, &placement));
    events.back()->setTimeout(1);
    while (!placement.fired) std::this_thread::sleep_for(1ms);
  }
  // Each attached event weighs 2: the first and the third share a worker.
  EXPECT_NE(placements[0].threadId.load(), placements[1].threadId.load());
  EXPECT_EQ(placements[0].threadId.load(), placements[2].threadId.load());
}

struct SlowCallback {
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
};

// The entered flag lets the test start the destruction while this callback is asleep, and finished
// is set only after the 100 ms have passed.
void sleepInCallback(TimeoutEvent*, uint32_t&, void* userData) {
  auto* slow = static_cast<SlowCallback*>(userData);
  slow->entered = true;
  std::this_thread::sleep_for(100ms);
  slow->finished = true;
}

TEST(TimeoutEventConcurrency, DestructionWaitsForARunningCallback) {
  NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  SlowCallback slow;
  auto event = std::make_unique<TimeoutEvent>(&sleepInCallback, &slow);
  event->setTimeout(1);
  while (!slow.entered) std::this_thread::sleep_for(1ms);
  // Must block until sleepInCallback returns, since slow is a local of this test that the callback
  // still writes to.
  event.reset();
  EXPECT_TRUE(slow.finished);
}

// No scope is opened here, so setTimeout finds no worker and the event neither fires nor counts as
// elapsed. The tests that start the library must therefore leave it stopped.
TEST(TimeoutEvent, WithoutARunningWorkerNothingHappens) {
  Fires fires;
  TimeoutEvent event(&onTimeout, &fires);
  event.setTimeout(1);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(event.hasElapsed());
  EXPECT_EQ(fires.count.load(), 0);
}

TEST(NetworkingContextConcurrency, CleanupActionsRunOnceInOrder) {
  // Declared outside the scope because the cleanup actions write to it while the scope ends.
  std::vector<int> ran;
  {
    NetworkingContextInitializerRAII scope(0);
    KUtils::CharString error;
    ASSERT_TRUE(scope.initializeDefault(nullptr, error));
    // Each run appends the vector's size so far, so two runs give 0 and then 1. The same function
    // and data are registered twice, and both entries run.
    auto record = [](void* userData) { static_cast<std::vector<int>*>(userData)->push_back(static_cast<int>(static_cast<std::vector<int>*>(userData)->size())); };
    NetworkingContext::addShutdownCleanupAction(record, &ran);
    NetworkingContext::addShutdownCleanupAction(record, &ran);
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
  // A further shutdown must not run the actions again, so the size stays at 2.
  NetworkingContext::deinitializeProcess();
  EXPECT_EQ(ran.size(), 2u);
}

TEST(NetworkingContextConcurrency, KeepFlagLeavesTheLibraryRunning) {
  {
    // With this flag the end of the scope does not shut the library down.
    NetworkingContextInitializerRAII scope(NetworkingContextInitializerRAII::KeepInitialized);
    KUtils::CharString error;
    ASSERT_TRUE(scope.initializeDefault(nullptr, error));
  }
  EXPECT_TRUE(NetworkingContext::getFlags() & NetworkingContext::Initialized);
  // Stops the library by hand, as no scope does it here and later tests expect to find it stopped.
  NetworkingContext::deinitializeProcess();
  EXPECT_FALSE(NetworkingContext::getFlags() & NetworkingContext::Initialized);
}

// Run as a child process by the test below: starts the library and leaves
// the process with the workers still running.
TEST(NetworkingContextChild, DISABLED_ExitWithRunningWorkers) {
  // Static, because std::exit destroys static objects but does not unwind the locals of this
  // function.
  static NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  // The distinct codes 3 and 4 tell the parent which step failed, and _Exit leaves at once without
  // running exit handlers.
  if (!scope.initializeDefault(nullptr, error)) std::_Exit(3);
  Err err;
  if (!NetworkingContext::establishClientRequestPool(err, 2)) std::_Exit(4);
  std::exit(0);
}

// Run as a child process by the test below: an exit handler registered
// before the library starts runs after the library's own one and before the
// library object ends; it must see the process exiting.
TEST(NetworkingContextChild, DISABLED_ExitIsSeenBeforeTheLibraryObjectEnds) {
  // Exit handlers run in reverse order of registration, so this one has to be registered before
  // the library starts. It uses _Exit because calling exit again from within a handler is
  // undefined; code 5 reports the wrong state.
  std::atexit([] {
    if (NetworkingContext::getTerminationState() != NetworkingContext::ProcessExiting) std::_Exit(5);
  });
  static NetworkingContextInitializerRAII scope(0);
  KUtils::CharString error;
  if (!scope.initializeDefault(nullptr, error)) std::_Exit(3);
  std::exit(0);
}

// Starts this same executable once for each child test and requires a normal exit with code 0
// within 20 s.
TEST(NetworkingContextConcurrency, ProcessExitEndsCleanly) {
  char self[4096];
  // readlink does not terminate its result, so one byte is kept free for the zero added below.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  for (const char* child : {"ExitWithRunningWorkers", "ExitIsSeenBeforeTheLibraryObjectEnds"}) {
    SCOPED_TRACE(child);
    std::string filter = std::string("--gtest_filter=NetworkingContextChild.DISABLED_") + child;
    // The child tests carry the DISABLED_ prefix so that a normal run skips them; this flag lets
    // the spawned process run the one its filter names.
    char disabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, filter.data(), disabled, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self, nullptr, nullptr, argv, environ), 0);
    int status = -1;
    const auto begin = std::chrono::steady_clock::now();
    // WNOHANG makes waitpid return 0 while the child is still running, which allows a time limit;
    // a child that hangs is killed and reaped before the test fails.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - begin > 20s) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the child did not end";
      }
      std::this_thread::sleep_for(10ms);
    }
    // False when a signal ended the child, so a crash during exit is caught before the exit code
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace Morvo::Networking
