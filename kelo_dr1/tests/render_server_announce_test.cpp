// Where the render server's start announcement goes: a real datagram caught
// on this machine, with the address it was sent to. Every target is a
// loopback address, so nothing of this test leaves the machine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../../kutils/tests/support/datagram_catcher.h"
#include "support/fresh_process.h"
#include "session_fixture.h"

namespace {

using namespace KeloDR;
using namespace KeloDRTest;

// Starts a render server in a child process with KELO_DR_SUBNET as given
// (null: unset) and the program's announcement address set to `chosen`
// (null: never set), and answers 0 when its start announcement reached
// `expected`.
int announcementReaches(const char* subnet, const char* chosen, uint32_t expected) {
  return runInChildHelper([subnet, chosen, expected] {
    if (subnet == nullptr) {
      unsetenv("KELO_DR_SUBNET");
    } else {
      setenv("KELO_DR_SUBNET", subnet, 1);
    }
    if (chosen != nullptr) setAnnounceAddress(chosen);
    DatagramCatcher catcher;
    DRTimings timings = shortTimings();
    timings.announceAfterMs = 0;
    renderServer().setDRTimings(timings);
    renderServer().setTimings(shortNetTimings());
    ServerRenderer renderer;
    ServerScene scene;
    RecordingProgress log;
    KUtils::KeloDR1API* api = nullptr;
    KUtils::ErrorCode error;
    HeldPort held;
    const int port = held.port();
    initServer(&renderer, &scene, &api, port, &log, catcher.port(), &error);
    if (error) return 2;
    const auto startAnnouncement = [port](const std::vector<uint8_t>& bytes) {
      if (bytes.size() < kFrameHeaderSize + AppMessageDescriptor::kSize) return false;
      const AppMessageDescriptor descriptor = AppMessageDescriptor::read(bytes.data() + kFrameHeaderSize);
      return descriptor.messageId == static_cast<uint32_t>(TM_SERVER_STARTED) &&
             descriptor.param2 == static_cast<uint32_t>(port);
    };
    const uint32_t target =
        catcher.destinationOfFirst(startAnnouncement, std::chrono::milliseconds(kPatienceMs));
    doneServer(&api, nullptr);
    if (target == expected) return 0;
    std::fprintf(stderr, "announcement went to %08x\n", static_cast<unsigned>(target));
    return 1;
  });
}

// Each case's server runs in a forked child, which inherits the render
// server the executable's earlier tests set up in this process; the
// children fork from a fresh start of the executable instead.
bool announcementsGoWhereSet() {
  const struct {
    const char* subnet;
    const char* chosen;
    uint32_t expected;
  } cases[] = {
      {nullptr, nullptr, 0x7FFFFFFFu},  // nothing set: 127.255.255.255, this machine only
      {"not-an-address", nullptr, 0x7FFFFFFFu},
      {"127.0.0.2", nullptr, 0x7F000002u},      // the variable's address
      {nullptr, "127.0.0.3", 0x7F000003u},      // the program's setting
      {"127.0.0.2", "127.0.0.3", 0x7F000003u},  // the setting before the variable
      {"127.0.0.2", "", 0x7F000002u},           // an empty setting leaves the variable
      {nullptr, "no address", 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(announcementReaches(c.subnet, c.chosen, c.expected), 0)
        << (c.subnet != nullptr ? c.subnet : "(unset)") << " / " << (c.chosen != nullptr ? c.chosen : "(not set)");
  }
  return !::testing::Test::HasFailure();
}

TEST(RenderServerAnnouncement, GoesToThisMachineUnlessAnAddressIsSet) {
  EXPECT_IN_FRESH_PROCESS(announcementsGoWhereSet());
}

}  // namespace
