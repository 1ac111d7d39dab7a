#include "command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console_log.h"
#include "parameters.h"
#include "scoped_environment.h"

namespace {

namespace fs = std::filesystem;
using KUtils::ErrorCode;

ParameterList parse(std::vector<const char*> strings) {
  ParameterList list;
  EXPECT_EQ(list.parse(strings), 0);
  return list;
}

// A logger that keeps its lines.
class RecordingLogger : public PConsole {
 public:
  void write(const char* bytes, int64_t length) override { text.append(bytes, static_cast<size_t>(length)); }
  std::string text;
};

struct Parsed {
  CommandLineArguments arguments;
  ErrorCode errors;
  std::string log;
};

Parsed initArguments(std::vector<const char*> strings) {
  Parsed parsed;
  RecordingLogger logger;
  parsed.arguments.initArguments(parsed.errors, parse(std::move(strings)), logger);
  parsed.log = logger.text;
  return parsed;
}

TEST(CommandLine, OptionsFillTheirFields) {
  const Parsed p = initArguments({"-H=2", "-log=a.log", "-uninstall=b.log", "-gui", "-auto=0", "-quiet=0",
                                  "-binaryOffset=12", "-prefix=/opt/x", "-whatever=1", "-CONFIGFILE=c.xml"});
  EXPECT_FALSE(p.errors);
  const CommandLineArguments& a = p.arguments;
  EXPECT_EQ(a.help, 2);
  EXPECT_EQ(a.log, "b.log");  // the later of log and uninstall
  EXPECT_TRUE(a.logGiven);
  EXPECT_EQ(a.gui, 1);
  EXPECT_EQ(a.autoMode, 1);  // a value is ignored
  EXPECT_EQ(a.quiet, 0);
  EXPECT_EQ(a.binaryOffset, 12);
  EXPECT_EQ(a.prefix, "/opt/x");
  EXPECT_EQ(a.configFile, "c.xml");
  EXPECT_EQ(a.backup, 1);
  EXPECT_FALSE(a.binGiven);
  EXPECT_NE(p.log.find("Parsing command line arguments"), std::string::npos);
}

TEST(CommandLine, EveryInvalidValueIsReported) {
  const Parsed p = initArguments({"-gui=x", "-backup", "-binaryOffset=99999999999", "-quiet=1"});
  ASSERT_TRUE(p.errors);
  EXPECT_EQ(p.errors.toString().ptr(),
            std::string("[CommandLineArguments::initArguments] 3: Invalid value set to parameter 3 (binaryOffset) | "
                        "[CommandLineArguments::initArguments] 2: Invalid value set to parameter 2 (backup) | "
                        "[CommandLineArguments::initArguments] 1: Invalid value set to parameter 1 (gui)"));
  EXPECT_EQ(p.arguments.gui, 1);  // a switch with a bad value keeps 1
  EXPECT_EQ(p.arguments.quiet, 1);
}

TEST(CommandLine, TextsAreCut) {
  const std::string longValue = "-bin=" + std::string(2000, 'b');
  const Parsed p = initArguments({longValue.c_str()});
  EXPECT_EQ(p.arguments.bin.size(), CommandLineArguments::kMaxText);
}

// An override block: "ICO1", the count, then per override the counts and
// the strings.
std::string overrideBlock(const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>& list) {
  std::string block = "ICO1";
  const auto put = [&](int32_t v) { block.append(reinterpret_cast<const char*>(&v), 4); };
  put(static_cast<int32_t>(list.size()));
  for (const auto& [conditions, implications] : list) {
    put(static_cast<int32_t>(conditions.size()));
    put(static_cast<int32_t>(implications.size()));
    for (const auto& s : conditions) block += s + '\0';
    for (const auto& s : implications) block += s + '\0';
  }
  return block;
}

TEST(CommandLine, OverridesApplyWhenAConditionHolds) {
  CommandLineOverride overrides;
  const std::string block =
      overrideBlock({{{}, {"backup=0"}}, {{"gui=0", "auto"}, {"quiet=1", "ignoreErrors"}}, {{"child"}, {"h"}}});
  ASSERT_FALSE(overrides.readOverrides(block.data(), static_cast<int>(block.size())));
  ASSERT_EQ(overrides.entries.size(), 3u);
  EXPECT_FALSE(overrides.entries[1].implications[1].value.has_value());

  const auto implied = [&](std::vector<const char*> strings) {
    ParamList list;
    overrides.applyOverrides(list, parse(std::move(strings)));
    std::string names;
    for (const OverrideParam& p : list) names += p.name + (p.value ? "=" + *p.value : "") + " ";
    return names;
  };
  EXPECT_EQ(implied({}), "backup=0 ");
  EXPECT_EQ(implied({"-GUI=0"}), "backup=0 quiet=1 ignoreErrors ");
  EXPECT_EQ(implied({"-auto"}), "backup=0 quiet=1 ignoreErrors ");
  EXPECT_EQ(implied({"-gui=0", "-gui=1"}), "backup=0 ");  // the last one counts
}

struct BadBlock {
  const char* what;
  std::string block;
  int code;
};

TEST(CommandLine, BrokenOverrideBlocksAreRefused) {
  std::string tooMany = overrideBlock({{{}, {"a"}}});
  const int32_t n = 33;
  std::memcpy(tooMany.data() + 4, &n, 4);
  std::string unterminated = overrideBlock({{{}, {"abc"}}});
  unterminated.pop_back();
  const std::vector<BadBlock> cases = {
      {"magic", "ICO2" + overrideBlock({{{}, {"a"}}}).substr(4), -2},
      {"no overrides", overrideBlock({}), -3},
      {"too many overrides", tooMany, -3},
      {"no implications", overrideBlock({{{"a"}, {}}}), -4},
      {"empty string", overrideBlock({{{""}, {"a"}}}), -1},
      {"unterminated string", unterminated, -2},
      {"short", "ICO1", -5},
  };
  for (const BadBlock& c : cases) {
    SCOPED_TRACE(c.what);
    CommandLineOverride overrides;
    const ErrorCode error = overrides.readOverrides(c.block.data(), static_cast<int>(c.block.size()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error.getErrorCode(0), c.code);
  }
  CommandLineOverride overrides;
  EXPECT_EQ(overrides.readOverrides(nullptr, 0).getErrorCode(0), -1);
}

// Stamps an override block into the program's own field for one test.
class StampedOverrides {
 public:
  explicit StampedOverrides(const std::string& block) {
    for (size_t k = 0; k < sizeof saved_; ++k) saved_[k] = installerStaticOverrides[k];
    for (size_t k = 0; k < sizeof saved_; ++k) installerStaticOverrides[k] = k < block.size() ? block[k] : '\0';
  }
  ~StampedOverrides() {
    for (size_t k = 0; k < sizeof saved_; ++k) installerStaticOverrides[k] = saved_[k];
  }

 private:
  char saved_[sizeof installerStaticOverrides];
};

TEST(CommandLine, StampedOverridesComeAfterTheUsersOptions) {
  EXPECT_FALSE(hasStaticOverrides());
  StampedOverrides stamped(overrideBlock({{{"auto"}, {"quiet=0", "backup=0"}}, {{"gui"}, {"backup=x"}}}));
  EXPECT_TRUE(hasStaticOverrides());

  Parsed p = initArguments({"-auto", "-quiet=1"});
  EXPECT_FALSE(p.errors);
  EXPECT_EQ(p.arguments.quiet, 0);
  EXPECT_EQ(p.arguments.backup, 0);

  p = initArguments({"-gui"});
  ASSERT_TRUE(p.errors);
  EXPECT_STREQ(p.errors.toString().ptr(),
               "[CommandLineArguments::initArguments] -2: Invalid value set to parameter backup from override "
               "(value: x)");

  // A user option with a bad value skips the overrides.
  p = initArguments({"-auto", "-backup=y"});
  EXPECT_EQ(p.arguments.quiet, -1);
}

class DebugLog : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("command_line_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    environment_.set("TMPDIR", folder_.c_str());
    environment_.set("MORVO_INSTALLER_DEBUG", nullptr);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int initDebug(std::vector<const char*> strings, ErrorCode& errors, std::string& printed) {
    CommandLineArguments arguments;
    PFileConsole logger;
    testing::internal::CaptureStdout();
    arguments.initDebug(errors, parse(std::move(strings)), logger);
    printed = testing::internal::GetCapturedStdout();
    return arguments.debug;
  }

  fs::path folder_;
  ScopedEnvironment environment_;
};

TEST_F(DebugLog, LevelsAndTheLogFile) {
  ErrorCode errors;
  std::string printed;
  EXPECT_EQ(initDebug({"-debug=0"}, errors, printed), 0);
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_EQ(printed, "");

  EXPECT_EQ(initDebug({"-debug"}, errors, printed), 1);
  const fs::path log = folder_ / "installer_debug.log";
  EXPECT_EQ(printed, "Installer debug log file:\n\t" + log.string() + "\n");
  struct stat info {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A second run replaces its own earlier log.
  EXPECT_EQ(initDebug({"-debug"}, errors, printed), 1);
  EXPECT_EQ(printed.rfind("Installer debug log file:", 0), 0u);

  environment_.set("MORVO_INSTALLER_DEBUG", "7");
  EXPECT_EQ(initDebug({}, errors, printed), 4);
  environment_.set("MORVO_INSTALLER_DEBUG", "TRUE");
  EXPECT_EQ(initDebug({}, errors, printed), 1);
  EXPECT_FALSE(errors);

  environment_.set("MORVO_INSTALLER_DEBUG", nullptr);
  EXPECT_EQ(initDebug({"-gui", "-debug=x"}, errors, printed), 1);
  ASSERT_TRUE(errors);
  EXPECT_STREQ(errors.toString().ptr(), "[CommandLineArguments::initDebug] 2: Invalid value set to argument -debug parameter");
}

TEST_F(DebugLog, APlantedLinkIsNeverFollowed) {
  const fs::path target = folder_ / "elsewhere";
  fs::create_symlink(target, folder_ / "installer_debug.log");
  ErrorCode errors;
  std::string printed;
  EXPECT_EQ(initDebug({"-debug"}, errors, printed), 1);
  EXPECT_EQ(printed.rfind("ERROR: Failed to create installer debug log file:", 0), 0u) << printed;
  EXPECT_FALSE(fs::exists(target));
}

TEST(CommandLine, UsageShowsTheAdvancedOptionsAboveLevelOne) {
  const std::string basic = usageText(1);
  EXPECT_EQ(basic.rfind("    -help - prints this help and exit.\r\n", 0), 0u);
  EXPECT_EQ(basic.find("-bin=<filename>"), std::string::npos);
  const std::string all = usageText(2);
  EXPECT_NE(all.find("    -ignoreErrors=0/1 - the installation process will ignore errors during\r\n"),
            std::string::npos);
  EXPECT_EQ(all.substr(all.size() - 4), "\r\n\r\n");
}

}  // namespace

namespace {

TEST(CommandLine, ArgumentLogHidesTheValuesOfVariableAssignments) {
  CommandLineArguments arguments;
  arguments.debug = 1;
  ErrorCode errors;
  RecordingLogger logger;
  arguments.initArguments(errors, parse({"-prefix=/opt/x", "-DB_PASSWORD=hunter2", "-Flag"}), logger);
  EXPECT_NE(logger.text.find("[ARG 00] -prefix=/opt/x"), std::string::npos);
  EXPECT_NE(logger.text.find("[ARG 01] -DB_PASSWORD=********"), std::string::npos);
  EXPECT_NE(logger.text.find("[ARG 02] -Flag"), std::string::npos);
  EXPECT_EQ(logger.text.find("hunter2"), std::string::npos);
}

}  // namespace
