// The import routing by file kind, against a host that records what it is
// asked, and the placement preview of a dragged file.

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QStandardPaths>
#include <QDir>

#include <QFile>
#include <QTemporaryDir>

#include <tuple>

#include "app/imports/file_kinds.h"
#include "app/imports/scene_import.h"
#include "import_host_fakes.h"

namespace {

// A quarter turn with three different offsets: swapped rows and columns or a misplaced offset
// would change the expected numbers.
const KUtils::Transform kPlacedAt{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {3, 4, 5}};

// Each case compares the complete list of host calls in order, so an additional question or a
// second load fails it as well as a missing one.
TEST(SceneImportRouting, EachKindGoesItsWay) {
  struct RouteCase {
    QString path;
    Qt::KeyboardModifiers modifiers;
    Calls expected;
  };
  for (const RouteCase& c : {
           RouteCase{"/tests", {}, {"run folder?", "test folder /tests"}},
           RouteCase{"/s/a.pellorn", {}, {"suite? /s/a.pellorn", "load scene /s/a.pellorn"}},
           RouteCase{"/s/a.pellorn", Qt::ControlModifier, {"suite? /s/a.pellorn", "load config /s/a.pellorn"}},
           RouteCase{"/i/sky.hdr", {}, {"environment /i/sky.hdr"}},
           RouteCase{"/i/photo.JPEG", {}, {"environment /i/photo.JPEG"}},
           RouteCase{"/i/grade.cube", {}, {"lut /i/grade.cube"}},
           RouteCase{"/s/room.klscene", {}, {"ask dropped", "load scene /s/room.klscene"}},
           RouteCase{"/m/tree.klmesh", {}, {"ask dropped", "load scene /m/tree.klmesh"}},
           // Refused with a reason: USD only with the experimental switch,
           // and kinds that nothing takes.
           RouteCase{"/s/stage.usd", {}, {"warning Import refused"}},
           RouteCase{"/n/notes.txt", {}, {"warning Import refused"}},
       }) {
    SCOPED_TRACE(c.path.toStdString());
    // A new host per case, since the calls of one case would otherwise be counted into the next.
    RecordingImportHost host;
    FileImport imports(host, false);
    // The third argument tells a drop from an import: the host is asked "dropped" here, but
    // "imported" further down, where false is passed.
    imports.importFile(c.path, c.modifiers, true, nullptr);
    EXPECT_EQ(host.calls, c.expected);
  }
  // Each refusal names the kind and what would take it.
  for (const auto& [path, named, taker] :
       {std::tuple{"/s/stage.usd", ".usd", "KLDX_ENABLE_EXPERIMENTAL_FEATURES"},
        std::tuple{"/n/notes.txt", ".txt", ".klscene"}}) {
    RecordingImportHost refusing;
    FileImport imports(refusing, false);
    imports.importFile(QString::fromLatin1(path), {}, false, nullptr);
    // The text must give the refused kind and the way out: the experimental switch for .usd, a
    // kind that is taken, such as .klscene, for .txt.
    EXPECT_TRUE(refusing.warningText.contains(QLatin1String(named)) &&
                refusing.warningText.contains(QLatin1String(taker)))
        << refusing.warningText.toStdString();
  }
  RecordingImportHost host;
  // The host now takes the file as a suite, so the import of suite.kldx ends with that question
  // and loads nothing.
  host.suiteTaken = true;
  FileImport experimental(host, true);
  experimental.importFile("/s/suite.kldx", {}, false, nullptr);
  experimental.importFile("/s/stage.usd", {}, false, nullptr);
  // A USD file shows what it needs before it loads.
  EXPECT_EQ(host.calls,
            (Calls{"suite? /s/suite.kldx", "ask imported", "dependencies of /s/stage.usd", "load scene /s/stage.usd"}));
}

TEST(SceneImportRouting, NothingIsImportedWhileImportsAreNotAllowed) {
  RecordingImportHost host;
  host.allowed = false;
  FileImport imports(host, false);
  // A folder, a scene and an image, which go three different ways when imports are allowed. None
  // may get as far as a question.
  for (const char* path : {"/tests", "/s/room.klscene", "/i/sky.hdr"}) imports.importFile(path, {}, true, nullptr);
  EXPECT_TRUE(host.calls.empty());
}

TEST(SceneImportRouting, TheDropBehaviourChoosesOpenOrMergeAndThePlacement) {
  struct BehaviourCase {
    int behaviour;
    int answer;  // of the question
    bool discard;
    Calls expected;
    bool placed;  // merged at the drag's placement (else at the file's own)
  };
  // Behaviour 0 asks: answer 1 opens, 2 merges at the drag's placement, 3 merges at the file's own
  // place and 0 cancels. Behaviour 1 opens once the discard question is agreed to. Behaviours 2
  // and 3 merge without asking, at the file's own place and at the placement. An unknown value
  // such as 7 does nothing.
  for (const BehaviourCase& c : {
           BehaviourCase{0, 1, true, {"ask dropped", "load scene /s/r.klscene"}, false},
           BehaviourCase{0, 2, true, {"ask dropped", "append /s/r.klscene"}, true},
           BehaviourCase{0, 3, true, {"ask dropped", "append /s/r.klscene"}, false},
           BehaviourCase{0, 0, true, {"ask dropped"}, false},
           BehaviourCase{1, 0, true, {"discard?", "load scene /s/r.klscene"}, false},
           BehaviourCase{1, 0, false, {"discard?"}, false},
           BehaviourCase{2, 0, true, {"append /s/r.klscene"}, false},
           BehaviourCase{3, 0, true, {"append /s/r.klscene"}, true},
           BehaviourCase{7, 0, true, {}, false},
       }) {
    // Behaviour and answer as one number: 2 is behaviour 0 with answer 2, and 30 is behaviour 3.
    // Both cases of behaviour 1 show as 10 and differ in discard.
    SCOPED_TRACE(c.behaviour * 10 + c.answer);
    RecordingImportHost host;
    host.behaviour = c.behaviour;
    host.openOrMerge = c.answer;
    host.discard = c.discard;
    FileImport imports(host, false);
    imports.setPlacementTransform(kPlacedAt);
    imports.importFile("/s/r.klscene", {}, true, nullptr);
    EXPECT_EQ(host.calls, c.expected);
    // Opened, cancelled and ignored files leave no append task, so there is no placement to look
    // at.
    if (host.tasks.empty() || host.tasks.back()->type != TaskAppendScene) continue;
    // Twelve zeros mean that no placement was given and the file keeps its own place.
    const std::array<float, 12> expected = c.placed ? placementRows(kPlacedAt) : std::array<float, 12>{};
    EXPECT_EQ(host.append(0).placement, expected);
    EXPECT_EQ(host.append(0).importPartsFlags, 0);
  }
}

TEST(SceneImportRouting, ImportPartsAppendAtTheFilesOwnPlaceWithoutAsking) {
  RecordingImportHost host;
  // Behaviour 1 would ask about discarding and then open the file. The plain append below shows
  // that given parts go before the drop behaviour.
  host.behaviour = 1;
  FileImport imports(host, false);
  imports.setPlacementTransform(kPlacedAt);
  const int parts = 8 | 2;
  imports.importFile("/s/r.klscene", {}, false, &parts);
  EXPECT_EQ(host.calls, (Calls{"append /s/r.klscene"}));
  EXPECT_EQ(host.append(0).importPartsFlags, 10);
  // The placement set above is not used: an import by parts keeps the file's own place.
  EXPECT_EQ(host.append(0).placement, (std::array<float, 12>{}));
}

TEST(SceneImportRouting, PlacementRowsAreMatrixRowsWithTheirOffset) {
  // The matrix is written by columns and the rows are read across them: the first values of the
  // columns are 0, -1 and 0, followed by the x offset 3. The second row is 1, 0, 0 with the y
  // offset 4.
  EXPECT_EQ(placementRows(kPlacedAt), (std::array<float, 12>{0, -1, 0, 3, 1, 0, 0, 4, 0, 0, 1, 5}));
  // The way back must give the same transform, so the two functions have to agree on this layout.
  EXPECT_EQ(placementFromRows(placementRows(kPlacedAt)), kPlacedAt);
}

TEST(SceneImportRouting, TheExperimentalWarningComesOnceAfterTheChoiceAndNeverInConsoleMode) {
  RecordingImportHost host;
  // Merging without a question keeps the drop choice out of the recorded calls.
  host.behaviour = 2;
  // An OBJ file is first offered the mesh cache; imported as it is, it
  // goes through the interchange reader.
  host.conversion.choice = FileImportHost::MeshConversion::ImportSource;
  FileImport imports(host, false);
  imports.importFile("/m/car.fbx", {}, true, nullptr);
  imports.importFile("/m/chair.obj", {}, true, nullptr);
  // The warning stands before the first append. The second file is of an experimental kind too,
  // but brings no second warning.
  EXPECT_EQ(host.calls, (Calls{"warning Experimental feature", "append /m/car.fbx", "convert? /m/chair.obj",
                               "append /m/chair.obj"}));
  EXPECT_TRUE(host.warningText.startsWith("Additional file formats such as\nFBX, OBJ"));
  EXPECT_TRUE(host.warned);

  RecordingImportHost console;
  console.console = true;
  console.behaviour = 2;
  FileImport quiet(console, false);
  quiet.importFile("/m/car.fbx", {}, true, nullptr);
  EXPECT_EQ(console.calls, (Calls{"append /m/car.fbx"}));
  // Console mode does not just hide the message: it also leaves the host's warned mark unset.
  EXPECT_FALSE(console.warned);

  // A cancelled choice shows nothing.
  RecordingImportHost cancelled;
  cancelled.openOrMerge = 0;
  FileImport asked(cancelled, false);
  asked.importFile("/m/car.fbx", {}, true, nullptr);
  EXPECT_EQ(cancelled.calls, (Calls{"ask dropped"}));
}

// Gives the mesh cache tests a folder of their own and one recording host, whose calls the tests
// clear between steps.
class SceneImportMeshCache : public ::testing::Test {
 protected:
  // With create false this gives a path where no file was made, which is enough for sources that
  // are only asked about.
  QString file(const QString& name, bool create) {
    const QString path = folder.filePath(name);
    if (create) {
      QFile made(path);
      EXPECT_TRUE(made.open(QIODevice::WriteOnly));
    }
    return path;
  }
  std::string text(const QString& name) const { return folder.filePath(name).toStdString(); }

  QTemporaryDir folder;
  RecordingImportHost host;
};

// The source's current cache in the program's cache is imported without
// asking; a file of the cache's name beside the source is not taken for it.
TEST_F(SceneImportMeshCache, TheSourcesCurrentCacheIsImportedWithoutAsking) {
  // Qt's test mode moves the standard locations to test folders, so a cache placed under them
  // stays out of the user's own.
  QStandardPaths::setTestModeEnabled(true);
  const QString geo = file("tree.geo", true);
  file("tree.klmesh", true);
  host.behaviour = 2;
  host.conversion = {FileImportHost::MeshConversion::Cancel, QString()};
  FileImport imports(host, false);
  imports.importFile(geo, Qt::ShiftModifier, true, nullptr);
  // The tree.klmesh beside the source does not count, so the question comes. It is answered with
  // Cancel, and nothing is imported.
  EXPECT_EQ(host.calls, (Calls{"convert? " + text("tree.geo")}));

  const QString cache = meshCacheCompanion(geo);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).absolutePath()));
  // Created after the source, so the cache is not older than the file it stands for.
  QFile made(cache);
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  host.calls.clear();
  imports.importFile(geo, Qt::ShiftModifier, true, nullptr);
  EXPECT_EQ(host.calls, (Calls{"append " + cache.toStdString()}));
  // The cache lies outside the temporary folder. Left behind, it could be found by a later run,
  // whose first import expects the question.
  QFile::remove(cache);
}

TEST_F(SceneImportMeshCache, TheConversionQuestionDecides) {
  host.behaviour = 2;
  FileImport imports(host, false);
  // Converted: the cache it wrote is imported and counted.
  host.conversion = {FileImportHost::MeshConversion::Convert, file("made.klmesh", true)};
  imports.importFile(file("tree.geo", false), {}, true, nullptr);
  // The conversion is counted after the import of its result; the next step, where the file is
  // missing, has neither.
  EXPECT_EQ(host.calls, (Calls{"convert? " + text("tree.geo"), "append " + text("made.klmesh"), "conversion counted"}));
  // A conversion that wrote nothing imports nothing.
  host.calls.clear();
  host.conversion = {FileImportHost::MeshConversion::Convert, folder.filePath("missing.klmesh")};
  imports.importFile(file("tree.geo", false), {}, true, nullptr);
  EXPECT_EQ(host.calls, (Calls{"convert? " + text("tree.geo")}));
  // "Import" of an Alembic cache imports the cache itself; other sources,
  // which nothing here reads, only say so.
  host.calls.clear();
  host.conversion = {FileImportHost::MeshConversion::ImportSource, {}};
  imports.importFile(file("smoke.abc", false), {}, true, nullptr);
  imports.importFile(file("tree.bgeo", false), {}, true, nullptr);
  // Both sources get the question and the same answer. The .abc file is appended itself, while the
  // .bgeo file ends in a warning that names its kind.
  EXPECT_EQ(host.calls, (Calls{"convert? " + text("smoke.abc"), "append " + text("smoke.abc"),
                               "convert? " + text("tree.bgeo"), "warning Import failed"}));
  EXPECT_EQ(host.warningText, "This build has no reader for .bgeo files.");
  // With the experimental switch an Alembic cache is imported directly.
  host.calls.clear();
  FileImport experimental(host, true);
  experimental.importFile(file("smoke.abc", false), {}, true, nullptr);
  EXPECT_EQ(host.calls, (Calls{"append " + text("smoke.abc")}));
}

TEST(SceneImportDrag, ScenesStartThePlacementPreviewThatDropOrLeaveEnds) {
  RecordingImportHost host;
  FileImport imports(host, false);
  imports.setPlacementTransform(kPlacedAt);
  EXPECT_TRUE(imports.acceptsDroppedFile("/s/room.klscene", true));
  // Starting the preview replaces the placement left from before with the identity, so a new drag
  // does not begin at an old position.
  EXPECT_EQ(imports.placementTransform(), (KUtils::Transform{KUtils::Matrix::identity(), {}}));
  EXPECT_TRUE(imports.placementDragActive());
  // Switching the alignment makes no host call by itself; it shows when the drag ends, as "free"
  // instead of "aligned".
  imports.setAlignToSurface(false);
  imports.endViewportDrag();
  EXPECT_FALSE(imports.placementDragActive());
  imports.endViewportDrag();  // nothing left to end
  EXPECT_EQ(host.calls, (Calls{"focus", "leave tool", "drag flags on aligned", "drag flags off free"}));

  // Images, look-up tables and folders are taken without a preview.
  host.calls.clear();
  EXPECT_TRUE(imports.acceptsDroppedFile("/i/sky.exr", true));
  // A folder is taken even with the second argument false, while the image is refused with it on
  // the next line.
  EXPECT_TRUE(imports.acceptsDroppedFile("/tests", false));
  EXPECT_FALSE(imports.acceptsDroppedFile("/i/sky.exr", false));
  EXPECT_FALSE(imports.acceptsDroppedFile("/n/notes.txt", true));
  EXPECT_TRUE(host.calls.empty());
}

TEST(SceneImportDrag, HdrisMaterialsAndAHiddenWindowGetNoPreview) {
  RecordingImportHost host;
  FileImport imports(host, false);
  imports.beginViewportDrag(FileImport::DragHdri);
  imports.beginViewportDrag(FileImport::DragMaterial);
  EXPECT_FALSE(imports.placementDragActive());
  host.windowVisible = false;
  imports.beginViewportDrag(FileImport::DragModel);
  EXPECT_FALSE(imports.placementDragActive());
  // The window gets the focus in all three cases, but "leave tool" and the drag flags, which go
  // with a started preview, are missing.
  EXPECT_EQ(host.calls, (Calls{"focus", "focus", "focus"}));
}

}  // namespace
