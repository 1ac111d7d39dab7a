/*
 * Loads small JSON suite descriptions from a scratch directory and checks both the resulting suite
 * and the messages logged on the way. The fixture's load writes the text to suite.kldx and passes
 * that path to kldx::loadTestSuite with the same suite object each time, so a second load within
 * one test also shows what happens to earlier contents. LogCapture gathers the messages, which
 * tests read after loading.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kldx/config/test_suite_description.h"
#include "render_log_capture.h"
#include "scratch_dir.h"

namespace {

class TestSuiteDescriptionTest : public testing::Test {
 protected:
  // Writes the description and loads it.
  void load(const std::string& text) {
    const std::string path = dir_ / "suite.kldx";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it.
    std::ofstream(path, std::ios::binary) << text;
    kldx::loadTestSuite(suite_, path.c_str());
  }

  ScratchDir dir_;
  kldx::TestSuiteDescription suite_;
  kldx_test::LogCapture log_;
};

TEST_F(TestSuiteDescriptionTest, ReadsAValidSuite) {
  load(R"({"tests": {"base_path": "/scenes", "results_file": "out/results.csv", "force_reload": 1,
                     "test_cases": [{"name": "cube", "klscene": "a/cube.klscene", "kldx": "cube.kldx",
                                     "samples_mult": 2.5}]}})");
  ASSERT_TRUE(suite_.valid);
  EXPECT_STREQ(suite_.basePath.ptr(), "/scenes");
  EXPECT_EQ(suite_.directory.ptr(), dir_.path());
  EXPECT_EQ(suite_.resultsPath.ptr(), dir_ / "out/results.csv");
  EXPECT_EQ(suite_.forceReload, 1);
  ASSERT_EQ(suite_.tests.count(), 1);
  const auto& test = suite_.tests[0];
  EXPECT_STREQ(test.name.ptr(), "cube");
  // Scene paths are joined to base_path, while the kldx path and the results file are joined to
  // the directory of the description.
  EXPECT_STREQ(test.scenePath.ptr(), "/scenes/a/cube.klscene");
  EXPECT_EQ(test.configPath.ptr(), dir_ / "cube.kldx");
  EXPECT_EQ(test.samplesMult, 2.5f);
  // The JSON sets none of these three fields, so they show the values a loaded test starts with.
  EXPECT_EQ(test.status, 0);
  EXPECT_EQ(test.directoryIndex, -1);
  EXPECT_EQ(test.sizeRatio, 1.0f);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(TestSuiteDescriptionTest, SkipsElementsThatAreNoObjects) {
  load(R"({"tests": {"base_path": "/s", "results_file": "r.csv",
                     "test_cases": [3, "x", {"klscene": "b.klscene"}, null]}})");
  ASSERT_TRUE(suite_.valid);
  // Only the third of the four elements is an object, and it takes index 0.
  ASSERT_EQ(suite_.tests.count(), 1);
  EXPECT_STREQ(suite_.tests[0].scenePath.ptr(), "/s/b.klscene");
  EXPECT_EQ(suite_.tests[0].samplesMult, 1.0f);
  // A missing name leaves a null pointer, not an empty string.
  EXPECT_EQ(suite_.tests[0].name.ptr(), nullptr);
}

TEST_F(TestSuiteDescriptionTest, InvalidSuites) {
  struct Case {
    const char* name;
    const char* json;
    const char* logged;  // null: no message
  };
  // A test case of {} is enough for a valid suite, as the next test shows, so the cases that use
  // it fail only through the member they name.
  const Case cases[] = {
      {"no tests", R"({"other": {}})", nullptr},
      {"no base path", R"({"tests": {"results_file": "r", "test_cases": [{}]}})", nullptr},
      {"no results file", R"({"tests": {"base_path": "/s", "test_cases": [{}]}})", nullptr},
      {"no test cases", R"({"tests": {"base_path": "/s", "results_file": "r", "test_cases": []}})", nullptr},
      {"tests no object", R"({"tests": [1]})", "Test suite load: 'tests' member must be an object !\n"},
      {"force_reload no integer",
       R"({"tests": {"base_path": "/s", "results_file": "r", "force_reload": true, "test_cases": [{}]}})",
       "Test suite load: 'force_reload' member must be an integer !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.json);
    EXPECT_FALSE(suite_.valid);
    // Both logging cases expect exactly one line, which holds only if take() also empties the
    // capture between rounds.
    const auto lines = log_.take();
    if (c.logged) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, c.logged);
      EXPECT_EQ(lines[0].level, kldx::LogError);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(TestSuiteDescriptionTest, ASyntaxErrorIsLoggedAndResetsTheSuite) {
  // A valid load comes first, so the empty fields checked later prove a reset and not just an
  // initial state.
  load(R"({"tests": {"base_path": "/s", "results_file": "r", "test_cases": [{}]}})");
  ASSERT_TRUE(suite_.valid);
  load(R"({"tests": {"base_path": "/s",)");
  EXPECT_FALSE(suite_.valid);
  EXPECT_EQ(suite_.tests.count(), 0);
  EXPECT_EQ(suite_.basePath.ptr(), nullptr);
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0].level, kldx::LogError);
  // The broken text is 29 bytes long (10 up to the inner brace, 14 for the base_path key and 5 for
  // its value with the comma), so the reported position is the end of the input. Only the start of
  // the message is compared; the parser's reason follows it.
  EXPECT_NE(log_.lines()[0].text.find("Failed to parse JSON file " + (dir_ / "suite.kldx") + " (at 29 bytes): "),
            std::string::npos)
      << log_.lines()[0].text;
}

}  // namespace
