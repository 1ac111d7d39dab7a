#include <gtest/gtest.h>

#include <filesystem>

#include "machine/disk_space_evaluator.h"
#include "engine_test_support.h"

namespace {

class DiskSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"apps/x", "apps/y", "data"}) std::filesystem::create_directories(dir.path() + "/" + sub);
  }
  PayloadTest::ScratchDir dir;
  VariableManager variables;
  DiskSpaceEvaluator evaluator{variables};
};

TEST_F(DiskSpace, TotalsFollowTheConditionsOfFilesAndFileSets) {
  evaluator.addTrackedVariable("APP_DIR");
  evaluator.addFileSet("[WITH_SET] == 1");
  EXPECT_EQ(evaluator.addFile("[APP_DIR]/bin/a", 100, "[WITH_A] == 1", 0), 0);
  EXPECT_EQ(evaluator.addFile("[APP_DIR]/bin/b", 30, "", 0), 0);
  EXPECT_EQ(evaluator.addFile("/fixed/path", 5, "", 0), -1);
  EXPECT_EQ(evaluator.addFile("[OTHER]/x", 5, "", 0), -1);
  EXPECT_EQ(evaluator.addFile("[APP_DIR/x", 5, "", 0), -1);
  EXPECT_EQ(evaluator.isWatchedVariable("APP_DIR"), 1);
  EXPECT_EQ(evaluator.isWatchedVariable("WITH_A"), 1);
  EXPECT_EQ(evaluator.isWatchedVariable("UNRELATED"), 0);
  KUtils::ErrorCode error;
  struct Step {
    const char* variable;
    const char* value;
    int64_t required;
  } steps[] = {
      {"WITH_A", "1", 0},      // the file set's condition still fails
      {"WITH_SET", "1", 130},  // both files count now
      {"WITH_SET", "1", 130},  // the same value changes nothing
      {"WITH_A", "0", 30},
      {"WITH_A", "0", 30},
      {"WITH_SET", "0", 0},
  };
  for (const Step& s : steps) {
    variables.setVariable(s.variable, s.value);
    evaluator.onVariableChanged(error, s.variable, s.value);
    EXPECT_EQ(evaluator.requiredBytes("APP_DIR"), s.required) << s.variable << "=" << s.value;
  }
}

TEST_F(DiskSpace, FilesWhoseConditionsNameNoVariableCountFromTheStart) {
  evaluator.addTrackedVariable("APP_DIR");
  evaluator.addFileSet("");
  evaluator.addFileSet("1 == 2");
  EXPECT_EQ(evaluator.addFile("[APP_DIR]/always", 40, "", 0), 0);
  EXPECT_EQ(evaluator.addFile("[APP_DIR]/constant", 2, "2 > 1", 0), 0);
  EXPECT_EQ(evaluator.addFile("[APP_DIR]/never", 7, "", 1), 0);
  EXPECT_EQ(evaluator.addFile("[APP_DIR]/later", 100, "[WITH_A] == 1", 0), 0);
  EXPECT_EQ(evaluator.requiredBytes("APP_DIR"), 42);
  KUtils::ErrorCode error;
  variables.setVariable("WITH_A", "1");
  evaluator.onVariableChanged(error, "WITH_A", "1");
  EXPECT_EQ(evaluator.requiredBytes("APP_DIR"), 142);
}

TEST_F(DiskSpace, DestinationsOnOneVolumeFormOneGroup) {
  for (const char* name : {"X", "Y", "DATA", "EMPTY"}) evaluator.addTrackedVariable(name);
  evaluator.addFileSet("");
  evaluator.addFile("[X]/a", 1000, "[ON] == 1", 0);
  evaluator.addFile("[Y]/b", 24, "[ON] == 1", 0);
  variables.setVariable("ON", "1");
  KUtils::ErrorCode error;
  evaluator.onVariableChanged(error, "ON", "1");
  evaluator.onVariableChanged(error, "X", (dir.path() + "/apps//x").c_str());
  variables.setVariable("Y", (dir.path() + "/apps/y").c_str());
  variables.setVariable("DATA", "");
  std::vector<DiskSpaceResult> results;
  evaluator.evaluateDiskSpace(error, {"X", "Y", "DATA"}, results);
  ASSERT_TRUE(error) << "DATA has no directory";
  EXPECT_STREQ(error.toString().ptr(),
               "[DiskSpaceEvaluator::evaluateDiskSpace] -1: Could not get free disk space from an empty directory with "
               "variable name \"DATA\"");
  evaluator.evaluateDiskSpace(error, {"X", "Y"}, results);
  ASSERT_FALSE(error) << error.toString().ptr();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_STREQ(results[0].directory.ptr(), (dir.path() + "/apps").c_str());
  EXPECT_EQ(results[0].required, 1024);
  EXPECT_GT(results[0].free, 0);
  // A destination with nothing to install joins the group and adds nothing.
  variables.setVariable("DATA", (dir.path() + "/data").c_str());
  evaluator.evaluateDiskSpace(error, {"DATA", "X", "Y"}, results);
  ASSERT_FALSE(error) << error.toString().ptr();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ((dir.path() + "/apps").rfind(results[0].directory.ptr(), 0), 0u);
  EXPECT_EQ(results[0].required, 1024);
  variables.setVariable("DATA", "/nonexistent-volume/x");
  evaluator.evaluateDiskSpace(error, {"DATA"}, results);
  EXPECT_FALSE(error) << "/ exists, so the root is the nearest existing folder";

  evaluator.evaluateDiskSpace(error, {"NOT_TRACKED"}, results);
  EXPECT_STREQ(error.toString().ptr(),
               "[DiskSpaceEvaluator::evaluateDiskSpace] -1: The destination variable \"NOT_TRACKED\" is not from the "
               "tracked variables");
  EXPECT_TRUE(results.empty());
}

TEST(FormatByteSize, Table) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_STREQ(formatByteSize(bytes).ptr(), text) << bytes;
}

TEST(DiskSpaceTracks, TheDescriptionsTracksAreTracked) {
  EngineTest::Engine engine(
      "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>P</Fullname></ProductDesc></Desc>"
      "<DiskSpaceInfo><Track>APP_DIR</Track><Track>DATA_DIR</Track></DiskSpaceInfo><DefValues/>"
      "<Dialogs/></MorvoGroupInstallation>");
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  EXPECT_EQ(engine.installer->getDiskSpaceTracker()->requiredBytes("APP_DIR"), 0);
  EXPECT_EQ(engine.installer->getDiskSpaceTracker()->requiredBytes("DATA_DIR"), 0);
  EXPECT_EQ(engine.installer->getDiskSpaceTracker()->requiredBytes("OTHER"), -1);
}

}  // namespace
