/*
 * Checks the shared-memory channel that carries frames between the two ends of a local connection,
 * first alone and then beneath the connection managers. In the channel tests one end creates the
 * objects and the other opens them by the same direction, server port and client port; data
 * written at one end comes out of receiveLoop at the other. The loop also watches a socket, whose
 * closing ends it. Where a write needs more than one block, a reader has to run beside it, because
 * the single buffer must be freed between blocks. The manager tests send messages and streams
 * through a pair of nodes set up to use the channel.
 */
#include "kelo_dr1/ipc_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/fresh_process.h"
#include "test_support.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// The objects' names carry a server port; the process id stands in for it,
// so that no two test processes running at once use the same names.
int testPort() { return static_cast<int>(getpid()); }
// Gives each test a client port of its own, so objects left by one test can't be opened by the
// next in the same process.
int nextClientPort() {
  static int port = 1;
  return port++;
}

// On Linux named shared memory and semaphores show up as files under /dev/shm, so stat gives both
// their presence and their permissions. `mode` is left alone when the object isn't there.
bool shmExists(const std::string& name, mode_t* mode = nullptr) {
  struct stat info;
  if (stat(("/dev/shm/" + name).c_str(), &info) != 0) return false;
  // Drops the file type bits, leaving a value that compares directly with 0600.
  if (mode != nullptr) *mode = info.st_mode & 0777;
  return true;
}

// The three objects of one direction: the buffer and two semaphores. The C library puts "sem."
// before a semaphore's name in its file name, so the prefix is added here and isn't part of the
// channel's names.
std::vector<std::string> objectFiles(int direction, int port, int client) {
  return {TNetIPCChannel::bufferName(direction, port, client),
          "sem." + TNetIPCChannel::dataReadyName(direction, port, client),
          "sem." + TNetIPCChannel::bufferFreeName(direction, port, client)};
}

// Stands in for the connection's socket that receiveLoop watches. No data is sent through it; only
// its closing matters.
class SocketPair {
 public:
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends_); }
  ~SocketPair() {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  int reader() const { return ends_[0]; }
  // Shuts the end down without closing the descriptor: the reader's end sees the stream finish,
  // and the destructor still closes each descriptor exactly once.
  void closeWriter() { shutdown(ends_[1], SHUT_RDWR); }

 private:
  int ends_[2] = {-1, -1};
};

TEST(IPCChannel, Eligibility) {
  IPCSettings on;
  on.enabled = true;
  IPCSettings off;
  // `any` keeps the default address, which is accepted like loopback below.
  NetAddress loopback, any, lan;
  loopback.fromString("127.0.0.1");
  lan.fromString("192.168.0.5");
  struct Case {
    const IPCSettings* settings;
    NetAddress address;
    int port;
    bool eligible;
  };
  // Each refused row differs from an accepted one in a single respect: the port, the address or
  // the switch.
  const Case cases[] = {
      {&on, loopback, 20206, true},  {&on, any, 20207, true},      {&on, loopback, 20214, true},
      {&on, loopback, 20204, false}, {&on, lan, 20207, false},     {&off, loopback, 20206, false},
      {&on, loopback, 20208, false},
  };
  for (const Case& c : cases) {
    NetAddress address = c.address;
    EXPECT_EQ(isIPCEligible(*c.settings, address, c.port), c.eligible) << address.toString() << ":" << c.port;
  }
}

// Each forked child reads the switch once and keeps its first reading; a
// fork inherits what its parent read, and a test before this one in the
// same run may have read it there, so the children fork from a fresh start
// of the executable.
bool switchReadOncePerChild() {
  const std::pair<const char*, bool> cases[] = {{"1", true}, {"0", false}, {"abc", false}, {nullptr, false}};
  for (const auto& [value, expected] : cases) {
    // The init capture makes an ordinary variable, since C++17 doesn't let a lambda capture a
    // structured binding. The child answers by exit code: 1 for on, 0 for off, 9 if the second
    // reading differs from the first.
    EXPECT_EQ(runInChildHelper([value = value] {
                if (value != nullptr) {
                  setenv("KELO_RT_USE_IPC", value, 1);
                } else {
                  // The child inherits the environment of the test run, where the variable may be
                  // set.
                  unsetenv("KELO_RT_USE_IPC");
                }
                const bool first = IPCSettings::fromEnvironment().enabled;
                // Sets the opposite of the first reading, so a second look at the environment
                // would show. With "abc" the first reading is off, the variable becomes "1", and
                // the answer must still be off.
                setenv("KELO_RT_USE_IPC", first ? "0" : "1", 1);
                return IPCSettings::fromEnvironment().enabled == first ? (first ? 1 : 0) : 9;
              }),
              expected ? 1 : 0)
        << (value ? value : "(unset)");
  }
  // A failed EXPECT doesn't end the function, so failures from the loop are turned into the result
  // here.
  return !::testing::Test::HasFailure();
}

TEST(IPCChannel, SwitchReadOncePerProcess) { EXPECT_IN_FRESH_PROCESS(switchReadOncePerChild()); }

TEST(IPCChannel, ObjectsArePrivateAndGoWithTheConnection) {
  const int port = testPort();
  const int client = nextClientPort();
  {
    auto made = TNetIPCChannel::create(1, port, client);
    ASSERT_TRUE(made);
    for (const std::string& file : objectFiles(1, port, client)) {
      mode_t mode = 0;
      EXPECT_TRUE(shmExists(file, &mode)) << file;
      // Owner only: other users on the machine can't open the buffer or the semaphores.
      EXPECT_EQ(mode, 0600u) << file;
    }
    auto opened = TNetIPCChannel::open(1, port, client);
    ASSERT_TRUE(opened);
    // The other connection on the same server port has its own objects.
    EXPECT_FALSE(TNetIPCChannel::open(1, port, client + 1000));
    // Whichever end goes first removes the names.
    made.reset();
    // `opened` is still alive here. Removing the names doesn't take the memory from an end that
    // has it mapped; it only stops further opens.
    for (const std::string& file : objectFiles(1, port, client)) EXPECT_FALSE(shmExists(file)) << file;
  }
  // The accepting end never makes objects of its own.
  EXPECT_FALSE(TNetIPCChannel::open(0, port, client));
  for (const std::string& file : objectFiles(0, port, client)) EXPECT_FALSE(shmExists(file)) << file;
  // Both ends build the names on their own from direction, server port and client port, so a
  // change of spelling at one end would keep them from meeting.
  EXPECT_EQ(TNetIPCChannel::bufferName(0, 20206, 51000), "TNetIPCBuffer0_20206_51000");
  EXPECT_EQ(TNetIPCChannel::dataReadyName(1, 20206, 51000), "TNetDataReadyEvent1_20206_51000");
  EXPECT_EQ(TNetIPCChannel::bufferFreeName(1, 20206, 51000), "TNetBufferBusyEvent1_20206_51000");
}

TEST(IPCChannel, FrameCrossesInBlocks) {
  const int port = testPort();
  const int client = nextClientPort();
  auto writer = TNetIPCChannel::create(0, port, client);
  auto reader = TNetIPCChannel::open(0, port, client);
  ASSERT_TRUE(writer && reader);
  // Three million bytes need three blocks: two full ones of 1048572 bytes, which is 1 MiB less the
  // 4-byte length word, and the remaining 902856.
  const Bytes frame = pattern(3000000, 7);
  SocketPair socket;
  std::vector<size_t> blocks;
  Bytes received;
  // The reader needs its own thread: write can't place the second block until the first has been
  // taken.
  std::thread receiving([&] {
    reader->receiveLoop(
        socket.reader(),
        [&](const uint8_t* bytes, size_t length) {
          blocks.push_back(length);
          received.insert(received.end(), bytes, bytes + length);
          // A non-zero answer ends receiveLoop. Without it the reader would go on waiting and the
          // join below wouldn't return.
          return received.size() >= frame.size() ? 1 : 0;
        },
        100);
  });
  EXPECT_EQ(writer->write(frame.data(), frame.size(), 500), 0);
  receiving.join();
  EXPECT_EQ(blocks, (std::vector<size_t>{1048572, 1048572, 902856}));
  EXPECT_EQ(received, frame);
}

TEST(IPCChannel, BlockFixture) {
  // A block as the writer lays it out: the length word, then the bytes.
  const Bytes fixture = readFixture("ipc_block.bin");
  // Guards the iterator arithmetic below, which skips the 4-byte length word.
  ASSERT_GT(fixture.size(), 4u);
  const int port = testPort();
  const int client = nextClientPort();
  auto writer = TNetIPCChannel::create(1, port, client);
  auto reader = TNetIPCChannel::open(1, port, client);
  ASSERT_TRUE(writer && reader);
  const Bytes frames(fixture.begin() + 4, fixture.end());
  // A single block fits the empty buffer, so this write returns before anyone reads.
  ASSERT_EQ(writer->write(frames.data(), frames.size(), 500), 0);
  SocketPair socket;
  RecordingParser parser;
  PQueueChop chop(&parser);
  Bytes block;
  reader->receiveLoop(
      socket.reader(),
      [&](const uint8_t* bytes, size_t length) {
        // The bytes handed over lie in the block right behind its length word, so stepping back 4
        // gives the whole block for the comparison.
        block.assign(bytes - 4, bytes + length);
        chop.feed(bytes, length, 1, nullptr);
        return 1;
      },
      100);
  EXPECT_EQ(block, fixture);
  // One block may hold several frames; the chopper separates them again.
  ASSERT_EQ(parser.frames.size(), 2u);
  EXPECT_EQ(readU32(parser.frames[0].data() + kOffType), kMsgApplication);
  EXPECT_EQ(readU32(parser.frames[1].data() + kOffType), kMsgHostNameRequest);
}

TEST(IPCChannel, BusyBufferTimesOutAndDeadSocketEndsTheReader) {
  const int port = testPort();
  const int client = nextClientPort();
  auto writer = TNetIPCChannel::create(0, port, client);
  auto reader = TNetIPCChannel::open(0, port, client);
  ASSERT_TRUE(writer && reader);
  // One byte more than a block holds, so the write takes two blocks.
  const Bytes two = pattern(TNetIPCChannel::kMaxBlock + 1);
  // Nobody reads: the second block finds the buffer busy.
  EXPECT_EQ(writer->write(two.data(), two.size(), 50), kNetTimeout);

  SocketPair socket;
  int delivered = 0;
  std::thread receiving([&] {
    reader->receiveLoop(
        socket.reader(),
        [&](const uint8_t*, size_t) {
          ++delivered;
          return 0;
        },
        20);
  });
  // Gives the reader time to take the waiting block and go back to waiting before the socket
  // closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  socket.closeWriter();
  receiving.join();
  // Well before the reader would have waited for good.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Only the first block ever reached the buffer; the second was given up at the timeout.
  EXPECT_EQ(delivered, 1);
}

// Managers whose connections on the listener's port go through shared memory.
struct SharedPair {
  SharedPair() {
    // Listening comes first, because the settings have to name the port.
    port = server.listen();
    IPCSettings settings;
    settings.enabled = true;
    settings.ports = {port};
    // A reader held up on a loaded machine makes a send time out after the
    // default half second, and its message is lost: far longer here.
    settings.bufferFreeWaitMs = 30000;
    // Both managers get the same settings before any connection is made, as both ends have to
    // choose shared memory for the same port.
    server.manager.setIPCSettings(settings);
    client.manager.setIPCSettings(settings);
    server.manager.setLimits(kUnlimitedPayload);
    client.manager.setLimits(kUnlimitedPayload);
  }
  Node server;
  Node client;
  int port = 0;
};

TEST(IPCManager, MessagesAndStreamsThroughSharedMemory) {
  SharedPair pair;
  const uint64_t toServer = pair.client.connect(pair.port);
  ASSERT_NE(toServer, 0u);
  // The server learns of the connection on its own threads, so its peer can't be looked up
  // straight after connect returns.
  ASSERT_TRUE(eventually([&] { return pair.server.manager.GetPeerCount() == 1; }));
  const uint64_t toClient = pair.server.manager.GetPeerInfo(0).peerId;
  EXPECT_TRUE(pair.client.manager.usesSharedMemory(toServer));
  EXPECT_TRUE(pair.server.manager.usesSharedMemory(toClient));
  int clientPort = 0;
  // The client's port is part of the object names and is read here from the server's view of the
  // connection.
  pair.server.manager.GetPeerAddress(toClient, clientPort);
  const std::string buffer = TNetIPCChannel::bufferName(0, pair.port, clientPort);
  EXPECT_TRUE(shmExists(buffer) || shmExists(TNetIPCChannel::bufferName(1, pair.port, clientPort)));

  // More than two blocks can hold, so the message has to be put together again from several.
  const Bytes big = pattern(3000000 - 64, 3);
  ASSERT_EQ(pair.client.manager.SendMessage(toServer, 1, 2, 3, 4, 5, big.data(), static_cast<uint32_t>(big.size())), 0);
  ASSERT_EQ(pair.server.manager.SendMessage(toClient, 6, 7, 8, 9), 0);
  ASSERT_TRUE(pair.server.recorder.waitFor([&] { return pair.server.recorder.messages.size() == 1; }));
  EXPECT_EQ(pair.server.recorder.messages[0].data, big);
  ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.messages.size() == 1; }));
  EXPECT_EQ(pair.client.recorder.messages[0].header.messageId, 7u);

  // Set before the client asks, since the server calls it when the request arrives.
  pair.server.recorder.makeStream = [](uint32_t, const Bytes&) { return makeSource(1000001); };
  ASSERT_EQ(pair.client.manager.SendStream(toServer, 1, 4, nullptr, 0, new PMemStream(1 << 16)), 0);
  ASSERT_TRUE(pair.client.recorder.waitFor([&] { return pair.client.recorder.streams.size() == 1; }));
  EXPECT_EQ(pair.client.recorder.streams[0].content, pattern(1000001));
  EXPECT_EQ(pair.client.manager.count(kMsgStreamChunk), 2);

  // Closing one end ends both; the objects go with the connection.
  pair.client.manager.CloseConnection(toServer);
  EXPECT_TRUE(eventually([&] { return pair.server.manager.GetPeerCount() == 0; }));
  EXPECT_TRUE(eventually([&] { return pair.client.manager.connectionCount() == 0; }));
  // Checks the names of both directions, and waits for them because the ends are torn down on
  // other threads.
  for (int direction : {0, 1}) {
    for (const std::string& file : objectFiles(direction, pair.port, clientPort)) {
      EXPECT_TRUE(eventually([&] { return !shmExists(file); })) << file;
    }
  }
}

TEST(IPCManagerConcurrency, TwoConnectionsOnOnePortKeepApart) {
  SharedPair pair;
  // Both connections share the server port, so only the client port keeps their object names
  // apart.
  const uint64_t first = pair.client.connect(pair.port);
  const uint64_t second = pair.client.connect(pair.port);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_TRUE(eventually([&] { return pair.server.manager.GetPeerCount() == 2; }));
  std::thread a([&] {
    for (uint32_t i = 0; i < 50; ++i) {
      // Length and pattern differ by connection, so bytes that strayed into the other buffer would
      // show.
      const Bytes data = pattern(5000, 1);
      EXPECT_EQ(pair.client.manager.SendMessage(first, 1, i, 0, 0, 0, data.data(), 5000), 0) << i;
    }
  });
  std::thread b([&] {
    for (uint32_t i = 0; i < 50; ++i) {
      const Bytes data = pattern(7000, 2);
      EXPECT_EQ(pair.client.manager.SendMessage(second, 2, i, 0, 0, 0, data.data(), 7000), 0) << i;
    }
  });
  a.join();
  b.join();
  ASSERT_TRUE(pair.server.recorder.waitFor([&] { return pair.server.recorder.messages.size() == 100; }, 30000));
  // Indexed by session id, with slot 0 unused. Order is checked within each connection only, since
  // the two threads may interleave in any way.
  uint32_t next[3] = {0, 0, 0};
  for (const ReceivedMessage& message : pair.server.recorder.messages) {
    const uint32_t session = message.header.sessionId;
    // Has to stop the test on failure, because the id is used as an index next.
    ASSERT_TRUE(session == 1 || session == 2);
    EXPECT_EQ(message.header.messageId, next[session]++);
    EXPECT_EQ(message.data, pattern(session == 1 ? 5000 : 7000, static_cast<uint8_t>(session)));
  }
}

}  // namespace
