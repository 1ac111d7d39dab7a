// Creating a review session in the window on a private X display for a
// scene that names a file outside its folders: the program asks about that
// file, listed with its path, and uploads it only once the user ticks it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "gui/dialogs/withheld_files_dialog.h"
#include "window_review_session_fixture.h"

namespace {

class WindowWithheldFilesTest : public WindowReviewSessionTest {
 protected:
  static void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
  }
  // The sample scene in a folder of its own with a colour look beside it
  // and another one outside its folders; the scene's path.
  QString writeScene() {
    QFile sample(QString(SAMPLE_SCENE));
    EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray text = sample.readAll();
    const qsizetype end = text.lastIndexOf("]}");
    EXPECT_GT(end, 0);
    const QString sceneFolder = scratch.filePath(QStringLiteral("scene"));
    const QString privateFolder = scratch.filePath(QStringLiteral("private"));
    EXPECT_TRUE(QDir().mkpath(sceneFolder + "/looks") && QDir().mkpath(privateFolder));
    outsidePath = privateFolder + "/key_look.cube";
    writeFile(sceneFolder + "/looks/grade.cube", "LUT_3D_SIZE 2 grade");
    writeFile(outsidePath, "LUT_3D_SIZE 2 key");
    text.insert(end, ",\n{\"type\": \"TexLut\", \"name\": \"grade\", \"params\": {\"file\": \"looks/grade.cube\"}},\n"
                     "{\"type\": \"TexLut\", \"name\": \"key\", \"params\": {\"file\": \"" +
                         outsidePath.toUtf8() + "\"}}\n");
    const QString path = sceneFolder + "/session.klscene";
    writeFile(path, text);
    return path;
  }

  QTemporaryDir scratch;
  QString outsidePath;
};

TEST_F(WindowWithheldFilesTest, AFileOutsideTheScenesFoldersIsUploadedOnlyOnceTheUserAllowsIt) {
  ASSERT_TRUE(scratch.isValid());
  TirselNewDalmoSessionDialog* dialog = openSceneAndCreateSession(writeScene());
  ASSERT_NE(dialog, nullptr);

  // The export keeps the outside file back and asks: one box, unticked,
  // naming the file by its path.
  ASSERT_TRUE(runUntil([&] {
    return dialog->withheldFilesQuestion() && dialog->withheldFilesQuestion()->isVisible();
  }));
  TirselWithheldFilesDialog& question = *dialog->withheldFilesQuestion();
  ASSERT_EQ(question.fileBoxes.size(), 1u);
  QCheckBox& box = *question.fileBoxes[0];
  EXPECT_EQ(box.text(), outsidePath);
  EXPECT_FALSE(box.isChecked());
  // Nothing goes out while the question is open.
  runFor(200);
  EXPECT_TRUE(server->quietFor(std::chrono::milliseconds(5)));
  photograph(question, QStringLiteral("session_withheld_files.png"));
  clickOn(box);
  EXPECT_TRUE(box.isChecked());
  clickOn(*question.uploadButton);

  // The scene goes with both looks: the one beside it and the one allowed.
  ASSERT_TRUE(messageArrives());
  ASSERT_TRUE(server->next<VS::CreateSession>());
  ASSERT_TRUE(server->respond(0, "send it"));
  ASSERT_TRUE(messageArrives());
  auto scene = server->next<VS::UploadScene>();
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->payload.asset_count(), 2u);
  std::vector<std::string> uploaded;
  for (int id = 1; id <= 2; ++id) {
    ASSERT_TRUE(server->acknowledge(id - 1));
    ASSERT_TRUE(messageArrives());
    std::map<uint32_t, std::string> files;
    auto asset = server->next<VS::UploadAsset>(&files);
    ASSERT_TRUE(asset);
    uploaded.push_back(files[102]);
  }
  EXPECT_EQ(uploaded, (std::vector<std::string>{"LUT_3D_SIZE 2 grade", "LUT_3D_SIZE 2 key"}));
}

}  // namespace
