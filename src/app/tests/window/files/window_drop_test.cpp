// Files dragged onto the window on a private X display, by hand-made drag
// events as the window system sends them: a glTF cube is asked about,
// warned of once and then opened as the scene, or merged into the open one
// with its root in the scene.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QPushButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/imports/tirsel_ole_drop_target.h"
#include "gui/dialogs/scene_import_dialog.h"
#include "gui/widgets/render/viewport_widget.h"
#include "interchange_files.h"
#include "log_capture.h"
#include "test_paths.h"
#include "window_app_fixture.h"

namespace {

// What the shell hands a window's OLE target: blocks of clipboard formats,
// each copied into a fresh global block per request.
class BlockData final : public IDataObject {
 public:
  void offer(CLIPFORMAT format, std::vector<BYTE> bytes) { blocks[format] = std::move(bytes); }
  void offerFiles(const std::vector<std::wstring>& files) {
    HDROP drop = makeFileDropBlock(files);
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(drop));
    offer(CF_HDROP, {bytes, bytes + GlobalSize(drop)});
    GlobalFree(drop);
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    const auto found = blocks.find(format->cfFormat);
    if (found == blocks.end()) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, found->second.size());
    std::copy(found->second.begin(), found->second.end(), static_cast<BYTE*>(GlobalLock(medium->hGlobal)));
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    return blocks.count(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

 private:
  std::map<CLIPFORMAT, std::vector<BYTE>> blocks;
};

class WindowDropTest : public WindowAppTest {
 protected:
  // A glTF cube, in a folder of the test's own.
  QString writeCube() {
    const std::string text = interchange_test::gltf(
        "0", R"("nodes": [{"name": "Box", "mesh": 0}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 2}]}])");
    const QString path = folder.filePath(QStringLiteral("box.gltf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(text));
    return path;
  }
  bool dropFile(const QString& path) { return dropFileOnViewport(path); }
  TirselViewportWidget* viewportWidget() const { return window->findChild<TirselViewportWidget*>(); }
  // The OLE target the shell finds on the main window.
  IDropTarget* oleTarget() const { return registeredDropTarget(reinterpret_cast<HWND>(window->winId())); }
  // The middle of the viewport on the screen, in device pixels.
  POINTL screenMiddle() const {
    const QPoint middle = viewportWidget()->mapToGlobal(viewportWidget()->rect().center());
    const qreal ratio = window->devicePixelRatioF();
    return {static_cast<LONG>(middle.x() * ratio), static_cast<LONG>(middle.y() * ratio)};
  }
  // The first dialog's button `choice`, then the interchange warning's OK.
  static void answerDropQuestion(const QString& choice) {
    answerNextModal([choice](QWidget& modal) {
      auto* dialog = qobject_cast<TirselImportKLsceneDialog*>(&modal);
      ASSERT_TRUE(dialog) << modal.metaObject()->className();
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open or merge scene?"));
      pressButton(QMessageBox::Ok, &warning);
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == choice) return button->click();
      FAIL() << "no button " << choice.toStdString();
    });
  }
  template <typename Done>
  void runUntil(Done done) {
    const QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) runFor(20);
  }

  QTemporaryDir folder;
  static inline QString warning;
};

TEST_F(WindowDropTest, AGltfDroppedOnTheViewportOpensAsTheScene) {
  const QString cube = writeCube();
  ASSERT_TRUE(viewportWidget());
  answerDropQuestion(QStringLiteral("Open"));
  const RenderLogCapture log;
  ASSERT_TRUE(dropFile(cube));
  runUntil([&] { return app->sceneProps().filenameScene() == cube; });
  EXPECT_EQ(app->sceneProps().filenameScene(), cube);
  EXPECT_TRUE(warning.startsWith(QStringLiteral("Experimental feature: "))) << warning.toStdString();
  // The importer read the cube's mesh into the scene.
  EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
    return line.find("Scene 'box.gltf' has 1 node(s), 1 mesh(es)") != std::string::npos;
  }));
  // The viewport draws it: the cube against the environment.
  runUntil([&] { return renderer->samplesRendered() > 2; });
  const QImage frame = renderer->finalImage(false);
  ASSERT_FALSE(frame.isNull());
  std::set<QRgb> colours;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) colours.insert(frame.pixel(x, y));
  EXPECT_GT(colours.size(), 1u);
  ASSERT_TRUE(QDir().mkpath(PELLORN_SHOTS_DIR));
  frame.save(QString(PELLORN_SHOTS_DIR) + "/interchange_drop.png");
}

TEST_F(WindowDropTest, AGltfDroppedOnTheOpenSceneIsMergedIntoIt) {
  chooseFile(SAMPLE_SCENE);
  trigger("File", "Open Scene...");
  ASSERT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
  const QString cube = writeCube();
  answerDropQuestion(QStringLiteral("Merge"));
  ASSERT_TRUE(dropFile(cube));
  const auto merged = [&] {
    const std::vector<AppendedSceneEntry>& appended = app->sceneAppends().appendedScenes();
    return !appended.empty() && QString::fromUtf8(appended.back().fileName.ptr()) == cube;
  };
  runUntil(merged);
  ASSERT_TRUE(merged());
  EXPECT_GE(app->sceneAppends().appendedScenes().back().rootId, 0);
  // The open scene stays the sample.
  EXPECT_EQ(app->sceneProps().filenameMainKLScene(), QString(SAMPLE_SCENE));
}

// The shell's drop reaches the same decider through the window's OLE
// target: a file list opens the cube as the scene.
TEST_F(WindowDropTest, AFileDroppedThroughTheOleTargetOpensAsTheScene) {
  const QString cube = writeCube();
  ASSERT_TRUE(viewportWidget());
  IDropTarget* target = oleTarget();
  ASSERT_NE(target, nullptr);
  BlockData data;
  data.offerFiles({cube.toStdWString()});
  answerDropQuestion(QStringLiteral("Open"));
  DWORD effect = 99;
  ASSERT_EQ(target->DragEnter(&data, MK_LBUTTON, screenMiddle(), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  ASSERT_EQ(target->DragOver(MK_LBUTTON, screenMiddle(), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  ASSERT_EQ(target->Drop(&data, 0, screenMiddle(), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  runUntil([&] { return app->sceneProps().filenameScene() == cube; });
  EXPECT_EQ(app->sceneProps().filenameScene(), cube);
}

// What the target refuses, what it takes only to say why, and its COM face.
TEST_F(WindowDropTest, TheOleTargetRefusesWhatTheWindowCannotTake) {
  IDropTarget* target = oleTarget();
  ASSERT_NE(target, nullptr);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(target->QueryInterface(IDataObject::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(target->QueryInterface(IDropTarget::iid, nullptr), E_POINTER);
  ASSERT_EQ(target->QueryInterface(IDropTarget::iid, &out), S_OK);
  EXPECT_EQ(out, target);
  target->Release();
  const auto refused = [&](BlockData& data) {
    DWORD effect = 99;
    EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, screenMiddle(), &effect), S_OK);
    const DWORD entered = effect;
    EXPECT_EQ(target->DragOver(MK_LBUTTON, screenMiddle(), &effect), S_OK);
    EXPECT_EQ(effect, entered);
    EXPECT_EQ(target->DragLeave(), S_OK);
    return entered == DROPEFFECT_NONE;
  };
  // The material drag without a browser material; its text is taken only
  // up to the end of its block, which holds no zero.
  const std::string materialText = kMaterialDragText;
  BlockData material;
  material.offer(CF_TEXT, {materialText.begin(), materialText.end()});
  EXPECT_TRUE(refused(material));
  // No data at all.
  BlockData empty;
  EXPECT_TRUE(refused(empty));
  DWORD effect = 99;
  EXPECT_EQ(target->Drop(&empty, 0, screenMiddle(), &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // A file kind the program does not open is taken, and its drop says why.
  QFile notes(folder.filePath(QStringLiteral("notes.xyz")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  BlockData unknown;
  unknown.offerFiles({notes.fileName().toStdWString()});
  EXPECT_FALSE(refused(unknown));
  QString reason;
  pressButton(QMessageBox::Ok, &reason);
  ASSERT_EQ(target->DragEnter(&unknown, MK_LBUTTON, screenMiddle(), &effect), S_OK);
  ASSERT_EQ(target->Drop(&unknown, 0, screenMiddle(), &effect), S_OK);
  EXPECT_TRUE(reason.startsWith(QStringLiteral("Import refused: This build imports no .xyz files")))
      << reason.toStdString();
}

}  // namespace
