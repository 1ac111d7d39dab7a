// Photometric files on the program's own renderer and the bundled sample: a
// new IES light asks for its file and takes a profile the reader reads; a
// file the reader refuses is shown with the reader's message and no light
// takes it, neither a new light nor the lights a lister row edits.
#include <gtest/gtest.h>

#include <QPushButton>

#include <QFile>

#include <string>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/editing/creation/object_creation.h"
#include "app/editing/creation/object_creation_rules.h"
#include "app/editing/undo_history.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/widgets/files/filename_label.h"
#include "kldx/lights/light_ex.h"
#include "props/kldx_property.h"
#include "sample_scene_app_fixture.h"

namespace {

// Three vertical angles of one plane, type C, no tilt.
constexpr char kReadableProfile[] =
    "IESNA:LM-63-2002\n"
    "TILT=NONE\n"
    "1 1000 1 3 1 1 2 0 0 0\n"
    "1 1 100\n"
    "0 45 90\n"
    "0\n"
    "100 50 0\n";
// Ends after the lumens per lamp.
constexpr char kTruncatedProfile[] = "IESNA:LM-63-2002\nTILT=NONE\n1 1000\n";

class PhotometricFileAppTest : public SampleSceneAppTest {
 protected:
  void SetUp() override {
    SampleSceneAppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(app->editing(), nullptr);
    app->setPhotometricFileChooser([this] {
      ++asked;
      return chosen;
    });
  }

  QString writeProfile(const char* name, const char* text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  int32_t newIesLight() {
    app->onObjectsNew(1, {light_kind::kIes, false, {}});
    return app->editing()->objectCreation()->pendingLight();
  }
  kldx::LightEx& lightOf(int32_t id) { return dynamic_cast<kldx::LightEx&>(*scene().tree.getObject(id)); }
  std::string iesFileOf(int32_t id) {
    const KUtils::CharString file = lightOf(id).properties()->find("ies_file")->value().asString();
    return file.ptr() ? file.ptr() : "";
  }
  int sceneSteps() { return app->undoHistory().stack(false).count(); }

  QString chosen;
  int asked = 0;
};

TEST_F(PhotometricFileAppTest, ANewIesLightTakesTheChosenProfile) {
  chosen = writeProfile("down.ies", kReadableProfile);
  const int32_t light = newIesLight();
  ASSERT_GE(light, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(iesFileOf(light), chosen.toStdString());
  ASSERT_TRUE(lightOf(light).hasIESProfile());
  EXPECT_EQ(lightOf(light).iesProfile()->fileName, chosen.toStdString());
  EXPECT_GT(lightOf(light).iesProfile()->maxIntensity, 0.0f);
}

TEST_F(PhotometricFileAppTest, AProfileTheReaderRefusesIsShownAndNotTaken) {
  chosen = writeProfile("cut.ies", kTruncatedProfile);
  testing::internal::CaptureStdout();
  const int32_t light = newIesLight();
  const std::string shown = testing::internal::GetCapturedStdout();
  ASSERT_GE(light, 0);
  EXPECT_NE(shown.find("Error reading candela multiplier"), std::string::npos) << shown;
  EXPECT_EQ(iesFileOf(light), "");
  EXPECT_FALSE(lightOf(light).hasIESProfile());

  // A cancelled choice leaves the next light without a file, silently.
  chosen.clear();
  testing::internal::CaptureStdout();
  const int32_t next = newIesLight();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_GE(next, 0);
  EXPECT_EQ(iesFileOf(next), "");
}

// A file dropped on a light's file row reaches the light as one step,
// unless the reader refuses it.
TEST_F(PhotometricFileAppTest, ALightRowTakesOnlyAProfileTheReaderReads) {
  const int32_t light = newIesLight();
  ASSERT_GE(light, 0);
  app->editing()->objectCreation()->commitPlacedObject(light);
  PropertyUILinksManager* links = app->propertyLinks();
  ASSERT_NE(links, nullptr);
  QWidget panel;
  auto* label = new TirselFilenameLabel;
  label->setParent(&panel);
  auto* browse = new QPushButton(&panel);
  UIData* row = links->linkUIData(UIData(label, browse, UIDataKind::FilePath), app->lightRecord(light)->ies_file);
  const int steps = sceneSteps();
  const QString cut = writeProfile("cut.ies", kTruncatedProfile);
  testing::internal::CaptureStdout();
  links->onFileDropped(*row, cut);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error reading candela multiplier"), std::string::npos);
  EXPECT_EQ(iesFileOf(light), "");
  EXPECT_EQ(sceneSteps(), steps);

  const QString good = writeProfile("down.ies", kReadableProfile);
  links->onFileDropped(*row, good);
  EXPECT_EQ(iesFileOf(light), good.toStdString());
  EXPECT_EQ(sceneSteps(), steps + 1);
  EXPECT_TRUE(lightOf(light).hasIESProfile());
  app->onEditUndo(false);
  EXPECT_EQ(iesFileOf(light), "");
}

}  // namespace
