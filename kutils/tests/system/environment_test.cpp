/*
 * Checks reading, setting and expanding environment variables, settings that remember their first
 * read, and the host name query. The tests change the real environment of the process, so the
 * variables they use carry a common prefix, except TOOLS, and ScopedEnv removes its own at the end
 * of a scope. Threads are started only after the variables are set, because setenv must not run
 * beside readers.
 */
#include "kutils/system/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "string_text.h"

namespace {

using KUtils::CharString;

// Sets variables for one test and removes them afterwards.
class ScopedEnv {
 public:
  // Keeps the name pointers without copying the text, so the names must outlive this object;
  // string literals do.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      setenv(name, value, 1);
      names_.push_back(name);
    }
  }
  // Unsets rather than restores: a value that a variable had before the test is lost.
  ~ScopedEnv() {
    for (const char* name : names_) unsetenv(name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<const char*> names_;
};

TEST(GetEnv, ValueOrNull) {
  ScopedEnv env{{"KUTILS_T_SET", "v\xC3\xA9"}, {"KUTILS_T_EMPTY", ""}};
  EXPECT_EQ(text(KUtils::getEnv("KUTILS_T_SET")), "v\xC3\xA9");
  EXPECT_EQ(text(KUtils::getEnv("KUTILS_T_EMPTY")), "");
  EXPECT_EQ(text(KUtils::getEnv("KUTILS_T_UNSET")), "(null)");
  EXPECT_EQ(text(KUtils::getEnv("")), "(null)");
  EXPECT_EQ(text(KUtils::getEnv(nullptr)), "(null)");
}

// An empty variable counts as missing here, whereas getEnv tells empty from unset. In the failing
// cases the old value must survive.
TEST(GetEnvInto, OnlySetAndNonEmptyReplaces) {
  ScopedEnv env{{"KUTILS_T_SET", "new"}, {"KUTILS_T_EMPTY", ""}};
  const struct {
    const char* name;
    bool replaced;
  } cases[] = {{"KUTILS_T_SET", true}, {"KUTILS_T_EMPTY", false}, {"KUTILS_T_UNSET", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    CharString value("old");
    EXPECT_EQ(KUtils::getEnvInto(c.name, value), c.replaced) << (c.name ? c.name : "(null)");
    EXPECT_EQ(text(value), c.replaced ? "new" : "old");
  }
}

TEST(SetEnv, SetsAndRemoves) {
  EXPECT_EQ(KUtils::setEnv("KUTILS_T_VAR", "one"), 0);
  EXPECT_STREQ(std::getenv("KUTILS_T_VAR"), "one");
  // An empty value removes the variable just as null does, so getenv gives null and not "".
  EXPECT_EQ(KUtils::setEnv("KUTILS_T_VAR", ""), 0);
  EXPECT_EQ(std::getenv("KUTILS_T_VAR"), nullptr);
  EXPECT_EQ(KUtils::setEnv("KUTILS_T_VAR", "two"), 0);
  EXPECT_EQ(KUtils::setEnv("KUTILS_T_VAR", nullptr), 0);
  EXPECT_EQ(std::getenv("KUTILS_T_VAR"), nullptr);

  // A null or empty name gives -1, while a name containing '=' gives the error number itself as
  // the result.
  EXPECT_EQ(KUtils::setEnv(nullptr, "x"), -1);
  EXPECT_EQ(KUtils::setEnv("", "x"), -1);
  EXPECT_EQ(KUtils::setEnv("A=B", "x"), EINVAL);
}

TEST(EnvSetting, ReadsOnceWithDefault) {
  KUtils::EnvSetting unset("KUTILS_T_SETTING_UNSET", "fallback");
  EXPECT_EQ(text(unset.get()), "fallback");

  ScopedEnv env{{"KUTILS_T_SETTING", "first"}, {"KUTILS_T_SETTING_EMPTY", ""}};
  KUtils::EnvSetting empty("KUTILS_T_SETTING_EMPTY", "fallback");
  EXPECT_EQ(text(empty.get()), "fallback");
  KUtils::EnvSetting noDefault("KUTILS_T_SETTING_UNSET", nullptr);
  EXPECT_EQ(text(noDefault.get()), "(null)");

  // The first get fixes the value. The later setenv to "second" must go unseen, and equal data
  // pointers show that both strings share one buffer.
  KUtils::EnvSetting setting("KUTILS_T_SETTING", "fallback");
  const CharString first = setting.get();
  EXPECT_EQ(text(first), "first");
  setenv("KUTILS_T_SETTING", "second", 1);
  const CharString again = setting.get();
  EXPECT_EQ(text(again), "first");
  EXPECT_EQ(again.data(), first.data());  // the remembered value is shared
}

TEST(EnvSettingConcurrency, FirstReadsFromManyThreads) {
  ScopedEnv env{{"KUTILS_T_SETTING_MT", "shared"}};
  // A setting can be read for the first time just once, so each round makes a new one to repeat
  // the race.
  for (int round = 0; round < 20; ++round) {
    KUtils::EnvSetting setting("KUTILS_T_SETTING_MT", "fallback");
    // Sized before the threads start, since each thread holds a reference to its element and a
    // reallocation would leave it dangling.
    std::vector<CharString> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&setting, &r] { r = setting.get(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) ASSERT_EQ(r.data(), results[0].data());
    EXPECT_EQ(text(results[0]), "shared");
  }
}

TEST(ExpandEnvironmentVariables, References) {
  // The nested row resolves from the inside: ${KUTILS_T_B} becomes x, which forms ${KUTILS_T_A_x},
  // which becomes inner. Unset and empty variables both vanish, and an unclosed reference stays as
  // it is.
  ScopedEnv env{{"TOOLS", "D:\\t"}, {"KUTILS_T_B", "x"}, {"KUTILS_T_A_x", "inner"}, {"KUTILS_T_EMPTY", ""}};
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"${TOOLS}\\bin", "D:\\t\\bin"},
      {"${TOOLS}/${TOOLS}", "D:\\t/D:\\t"},
      {"a${KUTILS_T_UNSET}b", "ab"},
      {"a${KUTILS_T_EMPTY}b", "ab"},
      {"a}b${TOOLS}", "a}b${TOOLS}"},  // a '}' before every "${" ends it
      {"${KUTILS_T_A_${KUTILS_T_B}}", "inner"},
      {"${TOOLS", "${TOOLS"},
      {"plain", "plain"},
      {"${}", ""},
  };
  for (const auto& c : cases) {
    CharString value(c.text);
    KUtils::expandEnvironmentVariables(value);
    EXPECT_EQ(text(value), c.expected) << c.text;
  }
  CharString null;
  KUtils::expandEnvironmentVariables(null);
  EXPECT_EQ(null.ptr(), nullptr);
}

TEST(ExpandEnvironmentVariables, SelfReferencesStop) {
  ScopedEnv env{{"KUTILS_T_SELF", "<${KUTILS_T_SELF}>"},
                {"KUTILS_T_DOUBLE", "${KUTILS_T_DOUBLE}${KUTILS_T_DOUBLE}"},
                {"KUTILS_T_P", "${KUTILS_T_Q}"},
                {"KUTILS_T_Q", "${KUTILS_T_P}"}};
  CharString self("${KUTILS_T_SELF}");
  KUtils::expandEnvironmentVariables(self);
  // Each round puts one more pair of angle brackets around the reference, so the limit leaves that
  // many on each side and the reference unexpanded in the middle.
  const std::string rounds(KUtils::kMaxExpansionRounds, '<');
  EXPECT_EQ(text(self), rounds + "${KUTILS_T_SELF}" + std::string(KUtils::kMaxExpansionRounds, '>'));

  // Here the text doubles instead of growing by a fixed amount, so the length limit has to stop
  // it. The lower bound shows that expansion did get going before it stopped.
  CharString doubling("${KUTILS_T_DOUBLE}");
  KUtils::expandEnvironmentVariables(doubling);
  EXPECT_LE(doubling.length(), KUtils::kMaxExpandedLength);
  EXPECT_GT(doubling.length(), KUtils::kMaxExpandedLength / 4);

  // P and Q turn into each other without growing. Which one is left depends on the number of
  // rounds, so either is accepted.
  CharString cycle("${KUTILS_T_P}");
  KUtils::expandEnvironmentVariables(cycle);
  EXPECT_TRUE(text(cycle) == "${KUTILS_T_P}" || text(cycle) == "${KUTILS_T_Q}") << text(cycle);
}

TEST(GetComputerName, LowerCaseHostName) {
  char host[256] = {};
  // The last byte stays zero, because gethostname need not terminate a name that it cuts.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string expected(host);
  // The cast matters: tolower is undefined for negative char values other than EOF.
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  char buffer[256];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(KUtils::getComputerName(buffer, size), 0);
  EXPECT_EQ(std::string(buffer), expected);
  // On entry size is the capacity, on return the length with terminator: a host "abc" gives 4.
  EXPECT_EQ(size, expected.size() + 1);

  // The name must fit with its terminator.
  size = static_cast<uint32_t>(expected.size());
  // One byte short: a capacity equal to the name's length leaves no room for the terminator, and
  // size is set to 0.
  EXPECT_EQ(KUtils::getComputerName(buffer, size), -1);
  EXPECT_EQ(size, 0u);
}

}  // namespace
