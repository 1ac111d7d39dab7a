/*
 * Checks parts of the installer that work without a description or payload: the answers of an
 * engine that was never initialized, copyFile, and the error classes that carry a formatted
 * message. Each test builds its own objects, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine_test_support.h"
#include "installer_error.h"

namespace {

TEST(EngineObject, AFreshEngineKnowsNothing) {
  Installer engine(false);
  EXPECT_EQ(engine.getLanguageId(), -1);
  // The loop starts one below the first index and ends one past the last, so indexes outside the
  // range must give kUnset too.
  for (int32_t i = -1; i <= ColourTheme::kColourCount; ++i) EXPECT_EQ(engine.getThemeColour(i), ColourTheme::kUnset) << i;
  EXPECT_EQ(engine.getExitConfirmationDialog(), nullptr);
  EXPECT_EQ(engine.getDialogCount(), 0);
  EXPECT_TRUE(engine.files().empty());
  char buffer[16] = "x";
  EXPECT_EQ(engine.getAliasDestination("a", buffer, sizeof buffer), -1);
  // The platform defaults of an engine without a platform.
  EXPECT_FALSE(engine.openHelpUrl());
  EXPECT_EQ(engine.uninstallIntegrated(nullptr, "App", nullptr, true), -1);
  EXPECT_FALSE(engine.unInstallApplication("App", 0, nullptr, nullptr));
  EXPECT_FALSE(engine.registerApplication());
  // Deleting an entry counts as success here, unlike the calls around it.
  EXPECT_TRUE(engine.deleteUninstallEntry("App"));
  std::string program, arguments;
  EXPECT_FALSE(engine.getUninstallCommandLine(program, arguments, true));
}

TEST(EngineObject, CopyFileReplacesTheDestination) {
  PayloadTest::ScratchDir dir;
  const std::string source = dir.file("source.bin");
  const std::string target = dir.file("target.bin");
  const Packer::Bytes data = PayloadTest::randomBytes(5000, 3);  // several blocks, the last one partial
  ASSERT_TRUE(PayloadTest::writeFile(source, data));
  ASSERT_TRUE(PayloadTest::writeFile(target, PayloadTest::bytesOf("a much older and different content")));
  Installer engine(false);
  EXPECT_TRUE(engine.copyFile(source.c_str(), target.c_str()));
  EXPECT_EQ(PayloadTest::readFile(target), std::string(data.begin(), data.end()));
  // An emptied source must leave an empty target; bytes left over from the earlier copy would show
  // that the target was not truncated.
  ASSERT_TRUE(PayloadTest::writeFile(source, {}));
  EXPECT_TRUE(engine.copyFile(source.c_str(), target.c_str()));
  EXPECT_EQ(PayloadTest::readFile(target), "");
  EXPECT_FALSE(engine.copyFile(dir.file("missing").c_str(), target.c_str()));
  EXPECT_FALSE(engine.copyFile(source.c_str(), dir.file("no/such/folder").c_str()));
  EXPECT_FALSE(engine.copyFile(nullptr, target.c_str()));
}

TEST(EngineObject, ErrorMessagesAreCutAndTerminated) {
  const std::string longText(5000, 'm');
  const InstallerError error("ERROR: %s", longText.c_str());
  const std::string message = error.getMessage();
  // The full text would have 7 + 5000 characters. The limit counts characters without the
  // terminator.
  EXPECT_EQ(message.size(), size_t(GenericError::kMaxMessage));
  EXPECT_EQ(message.rfind("ERROR: mmm", 0), 0u);
  // A warning taken over as an error keeps its message.
  const NonFatalError warning("WARNING: %d files skipped", 3);
  // The cast hands the warning over as its base class, which selects the conversion from
  // GenericError.
  const InstallerError taken(static_cast<const GenericError&>(warning));
  EXPECT_STREQ(taken.getMessage(), "WARNING: 3 files skipped");
  try {
    // Throwing copies the object, so the message has to survive that copy and a catch by base
    // reference.
    throw InstallerError(taken);
  } catch (const GenericError& caught) {
    EXPECT_STREQ(caught.getMessage(), "WARNING: 3 files skipped");
  }
}

}  // namespace
