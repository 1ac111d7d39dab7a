// Firewall rules recorded in the log, and their undo entries read back.

#include "changes/firewall.h"

#include <gtest/gtest.h>

#include "recording_console.h"

namespace {

TEST(Firewall, PortRulesAreNamedPerProtocol) {
  RecordingConsole log;
  // A request for both protocols becomes two rules with the protocol added to the name; a request
  // for one keeps the bare name, as port 9000 shows.
  EXPECT_EQ(Firewall::addFirewallPorts({8080, "Render", FirewallPortRequest::kTcp | FirewallPortRequest::kUdp}, &log), 0);
  EXPECT_EQ(Firewall::addFirewallPorts({9000, "Render", FirewallPortRequest::kUdp}, &log), 0);
  // An empty name is accepted and leaves just the suffix, with its leading blank.
  EXPECT_EQ(Firewall::addFirewallPorts({9001, "", FirewallPortRequest::kTcp | FirewallPortRequest::kUdp}, &log), 0);
  // With no protocol chosen there is no rule to add: the result is 2 and nothing is logged.
  EXPECT_EQ(Firewall::addFirewallPorts({9002, "None", 0}, &log), 2);
  const std::string tail = ": recorded only, the system firewall is not changed";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Firewall: add port rule \"Render TCP\" (port 8080, protocol 6)" + tail,
                             "Firewall: add port rule \"Render UDP\" (port 8080, protocol 17)" + tail,
                             "Firewall: add port rule \"Render\" (port 9000, protocol 17)" + tail,
                             "Firewall: add port rule \" TCP\" (port 9001, protocol 6)" + tail,
                             "Firewall: add port rule \" UDP\" (port 9001, protocol 17)" + tail}));
}

TEST(Firewall, RemovalEntries) {
  // An entry is port, protocols and name, split by tabs, with the protocols split by semicolons.
  // One known protocol is enough for 0, and unknown ones only add a warning. Protocol names are
  // case-sensitive, a port that is not a number is read as 0, and an empty protocol field fails
  // without a message.
  const struct {
    const char* entry;
    int32_t result;
    std::vector<std::string> lines;
  } cases[] = {
      {"8080\tTCP;UDP\tRender", 0, {"remove port rule \"Render\" (port 8080, protocol 6)",
                                    "remove port rule \"Render\" (port 8080, protocol 17)"}},
      {"8080\tTCP;XYZ\tn", 0, {"WARNING: Malformed action log entry for firewall port: \"TCP;XYZ\"",
                               "remove port rule \"n\" (port 8080, protocol 6)"}},
      {"8080\tXYZ\tn", 2, {"WARNING: Malformed action log entry for firewall port: \"XYZ\""}},
      {"8080\ttcp\tn", 2, {"WARNING: Malformed action log entry for firewall port: \"tcp\""}},
      {"abc\tUDP\tn", 0, {"remove port rule \"n\" (port 0, protocol 17)"}},
      {"8080\t\tn", 2, {}},
      {"8080\tTCP\t", 2, {"ERROR: (Firewall Port) Invalid firewall port action log entry: \"8080\tTCP\t\""}},
      {"8080\tTCP", 2, {"ERROR: (Firewall Port) Invalid firewall port action log entry: \"8080\tTCP\""}},
  };
  for (const auto& c : cases) {
    RecordingConsole log;
    EXPECT_EQ(Firewall::removeFirewallPort(c.entry, &log), c.result) << c.entry;
    std::vector<std::string> lines = log.lines();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.entry;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& want = c.lines[i];
      // Warnings and errors are compared whole. Rule lines are compared from position 10, after
      // "Firewall: ", and only for the length of the expected text, so the closing remark is not
      // checked here.
      const bool full = want.rfind("WARNING", 0) == 0 || want.rfind("ERROR", 0) == 0;
      EXPECT_EQ(full ? lines[i] : lines[i].substr(10, want.size()), want) << c.entry;
    }
  }
}

TEST(Firewall, ApplicationsAndNullArguments) {
  RecordingConsole log;
  EXPECT_EQ(Firewall::addFirewallApplication("/opt/app/server", "Render server", &log), 0);
  EXPECT_EQ(Firewall::removeFirewallApplication("/opt/app/server", &log), 0);
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_NE(log.lines()[0].find("\"Render server\" for /opt/app/server"), std::string::npos);
  EXPECT_EQ(Firewall::addFirewallApplication(nullptr, "n", &log), 2);
  EXPECT_EQ(Firewall::addFirewallApplication("/p", nullptr, &log), 2);
  EXPECT_EQ(Firewall::removeFirewallApplication(nullptr, &log), 2);
  EXPECT_EQ(Firewall::removeFirewallPort(nullptr, &log), 2);
  // The count is still 2, so the calls with null arguments returned without logging.
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
