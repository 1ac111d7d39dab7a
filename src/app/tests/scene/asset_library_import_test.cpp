// Importing asset-library packages: the browser's drag data, rows and turns,
// the material cache, batches with their progress and failure boxes, the
// refusals in live link, the browser address, the replay's package check,
// and packages dropped on the main window; against a client double.

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/imports/asset_library_import.h"
#include "app/imports/scene_import.h"
#include "app/imports/tirsel_drop_target.h"
#include "undo/action.h"
#include "app_fixture.h"
#include "append_scene_fakes.h"
#include "asset_import_fakes.h"
#include "import_host_fakes.h"
#include "log_capture.h"

namespace {

using Steps = std::vector<std::string>;

// Stands for "no placement given": ambrelTaggedTurn hands it back unturned, and an import with it
// leaves the asset's root where its file puts it. An identity matrix with a zero offset is a
// different thing, a real placement at the origin.
const KUtils::Transform kAllZero{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}};

TEST(AmbrelDragData, OnlyTheBrowsersTextIsAssetData) {
  struct Case {
    const char* text;
    bool asset;
  };
  // The check goes by the raw text, not by parsed JSON: one leading space, or "ID" for "id", is
  // enough to make it false, though a JSON parser would read both texts.
  for (const Case& c : {Case{R"({"id":"p1","type":"ambrel-asset"})", true},
                        Case{R"({"id":"p1","type":"other"})", false},
                        Case{R"( {"id":"p1","type":"ambrel-asset"})", false},
                        Case{R"({"ID":"p1","type":"ambrel-asset"})", false}, Case{"", false}}) {
    // The cases share one expectation, so the trace is what tells which text failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isAmbrelAssetDragData(QString::fromUtf8(c.text)), c.asset);
  }
}

// The third expected value is the triplanar flag from the shared options, given to both packages.
// The fourth stays false although realWorldScale is there, since it is the number 1 and not true.
TEST(AmbrelDragData, PackagesShareTheOptionsAndAnEmptyListImportsTheTopLevelId) {
  QList<AmbrelImportUserParameters> packages;
  ASSERT_TRUE(parseAmbrelDragData(
      R"({"id":"top","options":{"triplanarMapping":true,"realWorldScale":1},"packages":[{"id":"a"},{"id":"b"}]})",
      packages));
  EXPECT_EQ(packages, (QList<AmbrelImportUserParameters>{{"a", 0, true, false}, {"b", 0, true, false}}));
  packages.clear();
  ASSERT_TRUE(parseAmbrelDragData(R"({"id":"top","packages":[]})", packages));
  EXPECT_EQ(packages, (QList<AmbrelImportUserParameters>{{"top", 0, false, false}}));
  packages.clear();
  // With no usable id in the list and none at the top level there is nothing to fall back on, so
  // the parse fails instead of giving a package without an id.
  EXPECT_FALSE(parseAmbrelDragData(R"({"packages":[{"name":"x"}]})", packages));
  packages.clear();
  EXPECT_FALSE(parseAmbrelDragData("not json", packages));
  EXPECT_TRUE(packages.isEmpty());
}

TEST(AmbrelDragData, AnOversizedTextIsRefusedAndPackagesAreCapped) {
  QList<AmbrelImportUserParameters> packages;
  QString many = QStringLiteral(R"({"id":"top","packages":[)");
  // Ten entries more than the cap, named by their position, so the last id kept tells which end
  // was cut. The comma is left out before the first entry to keep the JSON valid, and the whole
  // text has to stay within the character limit or the parse below would refuse it.
  for (qsizetype i = 0; i < kMaxAmbrelDragPackages + 10; ++i)
    many += (i ? QStringLiteral(",") : QString()) + QStringLiteral(R"({"id":"p%1"})").arg(i);
  many += QStringLiteral("]}");
  ASSERT_TRUE(parseAmbrelDragData(many, packages));
  EXPECT_EQ(packages.size(), kMaxAmbrelDragPackages);
  // The cap keeps the first packages in their order: the last one left is numbered one below the
  // limit.
  EXPECT_EQ(packages.back().id, QStringLiteral("p%1").arg(kMaxAmbrelDragPackages - 1));
  // The padding alone is as long as the limit, so the JSON around it takes the text over. It is
  // otherwise valid and has an id, which leaves its length as the only reason to refuse it.
  const QString padded = QStringLiteral(R"({"id":"top","pad":")") + QString(kMaxAmbrelDragDataChars, QLatin1Char('x')) +
                         QStringLiteral(R"("})");
  EXPECT_FALSE(parseAmbrelDragData(padded, packages));
  // The list still held the capped packages of the parse before, as it was not cleared in between;
  // empty here means that a refused text also drops what the caller passed in.
  EXPECT_TRUE(packages.isEmpty());
}

TEST(AmbrelPlacement, WallAndCeilingPackagesTurnUnlessTheMatrixIsAllZero) {
  AmbrelPackageImport wall;
  wall.isWall = true;
  AmbrelPackageImport ceiling;
  ceiling.isCeiling = true;
  // Nine different entries, so that a swapped row or a lost sign shows. With rows r0, r1, r2 the
  // wall turn gives -r0, -r2, -r1 and the ceiling turn r0, -r1, -r2, a half turn about the first
  // axis. Both are rotations without mirroring.
  const KUtils::Transform placed{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {1, 1, 1}};
  EXPECT_EQ(ambrelTaggedTurn(placed, wall).m, (KUtils::Matrix{{-1, -2, -3}, {-7, -8, -9}, {-4, -5, -6}}));
  EXPECT_EQ(ambrelTaggedTurn(placed, ceiling).m, (KUtils::Matrix{{1, 2, 3}, {-4, -5, -6}, {-7, -8, -9}}));
  EXPECT_EQ(ambrelTaggedTurn(placed, AmbrelPackageImport{}), placed);
  EXPECT_EQ(ambrelTaggedTurn(kAllZero, wall), kAllZero);
}

// Joins the real import code to recording doubles: the scene notes what is loaded, progress the
// status lines and boxes, host the questions, downloads and decals, and the client the packages
// asked for. The members are declared in the order they depend on each other, because appends is
// built from scene, and assets from appends, progress and host.
class AmbrelImportTest : public ::testing::Test {
 protected:
  void SetUp() override { assets.setClient(&client); }

  RecordingAppendScene scene;
  SceneAppend appends{scene};
  RecordingReplayHost progress;
  RecordingAssetHost host;
  FakeAssetClient client;
  AmbrelImport assets{appends, progress, host};
};

// The last number given to the client is the asset's width along X. Neighbours touch, so each
// centre is half of both widths further on: 0, then 0 + 1 + 2 = 3, then 3 + 2 + 1 = 6.
TEST_F(AmbrelImportTest, ThreeAssetsOfOneDropStandSideBySideAlongX) {
  client.add("a", AmbrelModel, 2);
  client.add("b", AmbrelModel, 4);
  client.add("c", AmbrelModel, 2);
  assets.importAmbrelPackages({{"a"}, {"b"}, {"c"}}, {KUtils::Matrix::identity(), {0, 0, 5}}, true);
  ASSERT_EQ(appends.appendedScenes().size(), 3u);
  std::vector<float> xs;
  for (const AppendedSceneEntry& entry : appends.appendedScenes()) xs.push_back(entry.transform.offset.x);
  EXPECT_EQ(xs, (std::vector<float>{0, 3, 6}));
  // Recorded as assets under their keys, the client asked to import each.
  EXPECT_STREQ(appends.appendedScenes()[1].fileName.ptr(), "b:7");
  EXPECT_TRUE(appends.appendedScenes()[1].isAmbrelAsset);
  EXPECT_EQ(client.imports.front(), (FakeAssetClient::Import{"a", 0, true}));
  // One batch: deferred, then finished once.
  ASSERT_EQ(scene.assets.size(), 3u);
  // A batch puts off the scene's finishing work for its assets, and the single "finish" step below
  // does it for all of them. Without the flag the scene would finish once for each asset.
  EXPECT_TRUE(scene.assets[0].options.deferFinish);
  // The imports fill the first half of a scale of 1000: before asset i of n it stands at i * 500 /
  // n, rounded down, so 0, 166 and 333, then 500 once all are in. Finishing takes it to 1000,
  // after the status text is emptied.
  EXPECT_EQ(progress.steps,
            (Steps{"status Importing Ambrel asset 1 of 3...", "progress 0", "status Importing Ambrel asset 2 of 3...",
                   "progress 166", "status Importing Ambrel asset 3 of 3...", "progress 333",
                   "status Finalizing batch import...", "progress 500", "finish", "status ", "progress 1000"}));
}

TEST_F(AmbrelImportTest, AMaterialIsImportedOncePerMappingAndADecalMaterialMakesADecal) {
  client.add("m", AmbrelMaterial, 1);
  client.packages["m"].isDecal = true;
  client.packages["m"].extrasText = "/lib/m.klmat";
  assets.importAmbrelPackages({{"m"}}, kAllZero, false);
  assets.importAmbrelPackages({{"m"}}, kAllZero, false);
  // The second import is served from the cache and does not reach the client. It still makes its
  // decal, which is why "m" stands twice in the host's list below.
  EXPECT_EQ(client.imports.size(), 1u);
  // The triplanar mapping makes another material of the same package, cached under the id with a
  // "T" added, so the entry for plain "m" does not answer this request.
  assets.importAmbrelPackages({{"m", 0, true}}, kAllZero, false);
  ASSERT_EQ(client.imports.size(), 2u);
  ASSERT_EQ(assets.ambrelMaterials().count("mT"), 1u);
  const AmbrelImport::ImportedMaterial& material = assets.ambrelMaterials().at("mT");
  EXPECT_EQ(material.material, scene.assetMaterial);
  EXPECT_TRUE(material.decal);
  EXPECT_EQ(material.klmatPath, "/lib/m.klmat");
  EXPECT_EQ(host.decals, (Steps{"m", "m", "mT"}));
  // The triplanar import is named so and loaded as a material.
  EXPECT_EQ(scene.assets.back().name, "Asset m [Triplanar]");
  EXPECT_TRUE(scene.assets.back().material);
  // The scene gets the package's own key; the "T" belongs to the cache's name for the material.
  EXPECT_EQ(scene.assets.back().key, "m:7");
  // A single import finishes itself.
  EXPECT_FALSE(scene.assets.back().options.deferFinish);
  // The cached entries hold material ids of the current scene, so they have to go when that scene
  // does.
  assets.clear();
  EXPECT_TRUE(assets.ambrelMaterials().empty());
}

TEST_F(AmbrelImportTest, AModelIsImportedAgainEachTimeAndABrowserImportOfAWallIsNotTurned) {
  client.add("w", AmbrelModel, 1);
  client.packages["w"].isWall = true;
  assets.onImportAmbrelPackage({{"w"}});
  assets.onImportAmbrelPackage({{"w"}});
  // Models are not cached, so the client sees two equal requests. The false says that the service
  // is not to be notified, unlike for a drop onto the window.
  EXPECT_EQ(client.imports, (std::vector<FakeAssetClient::Import>{{"w", 0, false}, {"w", 0, false}}));
  // All zero: the root stays where its file puts it.
  EXPECT_TRUE(scene.placed.empty());
  EXPECT_TRUE(host.decals.empty());
}

TEST_F(AmbrelImportTest, FailuresAreToldInOneBoxAndNotInConsoleMode) {
  client.add("ok", AmbrelModel, 1);
  // The client does not know "gone", so its import fails. A single failure names its id in the
  // box; the box for several, below, leaves the ids out.
  assets.importAmbrelPackages({{"gone"}}, kAllZero, true);
  EXPECT_EQ(progress.steps.back(),
            "box Failed to import Ambrel asset: Failed to import Ambrel asset!\nLook for more information in the "
            "log.\n\nID: gone");
  assets.importAmbrelPackages({{"gone"}, {"ok"}, {"lost"}}, kAllZero, true);
  EXPECT_EQ(progress.steps.back(),
            "box Failed to import Ambrel assets: Failed to import multiple Ambrel assets!\nLook for more "
            "information in the log.");
  progress.console = true;
  // Emptied so that the last step can only come from the import below. In console mode that is the
  // closing progress step, with no box after it.
  progress.steps.clear();
  assets.importAmbrelPackages({{"gone"}}, kAllZero, true);
  EXPECT_EQ(progress.steps.back(), "progress 1000");
}

TEST_F(AmbrelImportTest, AFailedAppendIsLoggedWithTheKeyAndTheRevisionComesFromTheDelivery) {
  client.add("p", AmbrelModel, 1);
  // The client delivers the package and only the scene refuses it, which tests the step after the
  // download. The request's revision is 0, so the 7 in the logged key is the delivered one, and
  // the "T" marks the triplanar mapping.
  scene.appendSucceeds = false;
  const RenderLogCapture log;
  float row = 0;
  EXPECT_FALSE(assets.importAmbrelAsset({"p", 0, true}, kAllZero, true, false, nullptr, row, true));
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(), "Failed to append Ambrel asset \"Asset p [Triplanar]\" (pT:7) !\n");
  // A failed append leaves no record, so a saved configuration would not try to bring the asset
  // back.
  EXPECT_TRUE(appends.appendedScenes().empty());
}

TEST_F(AmbrelImportTest, WithoutAClientEveryImportFails) {
  assets.setClient(nullptr);
  // The capture has to exist before the import, since it collects only the lines logged during its
  // life.
  const RenderLogCapture log;
  float row = 0;
  EXPECT_FALSE(assets.importAmbrelAsset({"p"}, kAllZero, true, false, nullptr, row, true));
  EXPECT_EQ(assets.ambrelPackageKind("p"), 0);
  EXPECT_TRUE(assets.ambrelBrowserUrl(false).isEmpty());
  EXPECT_FALSE(log.lines.empty());
}

TEST_F(AmbrelImportTest, LiveLinkRefusesTheBrowsersImports) {
  client.add("p", AmbrelModel, 1);
  // Being in live link and having a scene that came from it are separate states with a message
  // each, so they are set one after the other.
  host.liveLink = true;
  assets.onImportAmbrelPackage({{"p"}});
  host.liveLink = false;
  host.liveLinkScene = true;
  assets.onImportAmbrelPackage({{"p"}});
  // The scene still comes from live link, so this third request is refused too, but without a box:
  // two boxes for three requests.
  progress.console = true;
  assets.onImportAmbrelPackage({{"p"}});
  EXPECT_TRUE(client.imports.empty());
  EXPECT_EQ(progress.steps,
            (Steps{"box Ambrel import forbidden: Importing Ambrel assets is not possible while in Live Link.",
                   "box Ambrel import forbidden: Importing Ambrel assets is not possible in a scene loaded from Live "
                   "Link. Open or create a new scene."}));
}

TEST_F(AmbrelImportTest, TheBrowserUsesTheTlsAddressUnlessItsCertificateWasRefused) {
  EXPECT_EQ(assets.ambrelBrowserUrl(false), QUrl("https://127.0.0.1:20801/browser"));
  EXPECT_EQ(assets.ambrelBrowserUrl(true), QUrl("http://127.0.0.1:20800/browser"));
  client.add("h", AmbrelHdri, 1);
  EXPECT_EQ(assets.ambrelPackageKind("h"), AmbrelHdri);
}

// A recorded import as a configuration holds it: for a package the file name is its key, and the
// ambrel flag is what tells it from a scene file.
kldx::SceneImportRecord packageItem(const char* key) {
  kldx::SceneImportRecord item;
  item.fileName = KUtils::CharString(key);
  item.transform = {KUtils::Matrix::identity(), {1, 0, 0}};
  item.ambrel = true;
  return item;
}

TEST_F(AmbrelImportTest, TheReplayChecksPackagesSkipsThoseStillMissingAndImportsTheRest) {
  client.add("here", AmbrelHdri, 2);
  client.add("away", AmbrelModel, 2);
  // 40 of its 100 bytes are there, so it counts as missing, and the replay offers the download
  // that the next line declines.
  client.missing["away"] = {"away", 100, 40, -1, {}, "away:5"};
  host.yes = false;  // the download is declined
  const ImportReplayOutcome outcome =
      replaySceneImports(appends, assets, progress, {packageItem("here:3"), packageItem("away:5")}, {}, {});
  // The revisions come from the recorded keys, "here:3" and "away:5". Both packages are checked
  // before any is imported.
  EXPECT_EQ(client.asked, (std::vector<std::pair<std::string, uint32_t>>{{"here", 3}, {"away", 5}}));
  // The still-missing package is not asked for; the other is, with its
  // revision, told to the service, not recorded as the user's.
  EXPECT_EQ(client.imports, (std::vector<FakeAssetClient::Import>{{"here", 3, true}}));
  // An environment image is not appended to the scene, and the missing model was skipped, so there
  // is nothing to record even though one package was imported.
  EXPECT_TRUE(appends.appendedScenes().empty());
  EXPECT_EQ(outcome.importedPackages, 1);
  EXPECT_EQ(outcome.failure.text, "1 Ambrel package failed to import");
  EXPECT_EQ(outcome.checkedPackages, 2u);
  EXPECT_TRUE(outcome.packagesMissing);
  // Checked first, then the environment put back after the packages.
  EXPECT_EQ(progress.steps.front(), "status Checking asset here...");
  EXPECT_EQ(progress.steps[1], "status Checking asset away...");
  EXPECT_EQ(progress.steps[2], "status ");
  EXPECT_NE(std::find(progress.steps.begin(), progress.steps.end(), "environment 2.500000 0.250000"),
            progress.steps.end());
}

TEST_F(AmbrelImportTest, AMissingPackageOfUnknownSizeOrFailedDownloadIsSkipped) {
  client.add("unsized", AmbrelModel, 2);
  client.add("failed", AmbrelModel, 2);
  // The service never told the first one's size; the second one's download
  // failed after all of it seemed to be there.
  client.missing["unsized"] = {"unsized", 0, 0, -1, {}, "unsized:1"};
  client.missing["failed"] = {"failed", 100, 100, -1, QStringLiteral("disk full"), "failed:1"};
  host.yes = false;
  const ImportReplayOutcome outcome =
      replaySceneImports(appends, assets, progress, {packageItem("unsized:1"), packageItem("failed:1")}, {}, {});
  EXPECT_TRUE(client.imports.empty());
  EXPECT_EQ(outcome.importedPackages, 0);
}

TEST_F(AmbrelImportTest, AMissingPackageTheUserDownloadsIsImported) {
  client.add("away", AmbrelModel, 2);
  client.missing["away"] = {"away", 100, 40, -1, {}, "away:5"};
  // Replaces the wait between two looks at the download, so that the test does not sleep.
  assets.setDownloadPause([] {});
  const ImportReplayOutcome outcome = replaySceneImports(appends, assets, progress, {packageItem("away:5")}, {}, {});
  // The client double adds 30 bytes at each look: 40 becomes 70, which is shown, then 100, which
  // ends the download and closes the dialog. The question counts the 60 bytes still to come, which
  // round to 0.00 MB.
  EXPECT_EQ(host.steps, (Steps{"ask Download missing Ambrel packages?: The scene uses 1 Ambrel packages which are "
                               "missing.\n\nDownload 0.00 MB of Ambrel packages now?",
                               "dialog 1", "refresh 70", "close"}));
  EXPECT_EQ(outcome.importedPackages, 1);
  EXPECT_TRUE(outcome.failure.text.isEmpty());
}

TEST_F(AmbrelImportTest, ADownloadNeedsALoginFirstAndEndsWhenTheDialogIsFinished) {
  assets.setDownloadPause([] {});
  client.loggedIn = false;
  std::vector<AmbrelMissingPackage> missing{{"a", 2000000, 0, 0, {}, "a:1"}, {"b", 500000, 0, 1, {}, "b:1"}};
  // The part that both forms of the login question share. Its ending depends on whether the
  // service names a login page of its own.
  const std::string login =
      "login? The scene uses 2 Ambrel packages which are missing.\nYou need to log in first before downloading "
      "them.\n\nPress \"Log In\" to open an external browser";
  host.logIn = false;
  assets.offerMissingAmbrelDownloads(missing, 2500000);
  // With the login declined, the offer ends at once: no page is opened, no download is asked about
  // and no dialog is shown.
  EXPECT_EQ(host.steps, (Steps{login + " and then press\n\"Sign In\" at the top right corner of the Ambrel page."}));
  // Logged in through the browser page, then agreed: the dialog shows the
  // downloads until the user finishes it.
  host.steps.clear();
  host.logIn = true;
  // The user finishes the dialog at its second refresh, long before the 2.5 million bytes are in.
  // Without this the loop would run on until the downloads were complete.
  host.finishAfter = 2;
  assets.offerMissingAmbrelDownloads(missing, 2500000);
  // The refresh value is the sum over both packages, each growing by 30 bytes a look: 60, then
  // 120. A megabyte is a million bytes here, so 2500000 reads as 2.50 MB.
  EXPECT_EQ(host.steps,
            (Steps{login + " and then press\n\"Sign In\" at the top right corner of the Ambrel page.",
                   "open https://127.0.0.1:20801/browser",
                   "ask Download missing Ambrel packages?: The scene uses 2 Ambrel packages which are missing.\n\n"
                   "Download 2.50 MB of Ambrel packages now?",
                   "dialog 2", "refresh 60", "refresh 120", "close"}));
  // One download for each package, both from this second offer; the declined one before it started
  // none.
  EXPECT_EQ(client.downloads, 2u);
  // Where the browser cannot use TLS, the plain page.
  host.steps.clear();
  host.certificateRefused = true;
  // Declining the download stops the offer after the page is opened, which is all that this part
  // looks at.
  host.yes = false;
  assets.offerMissingAmbrelDownloads(missing, 2500000);
  // Stops the test here if too few steps were recorded, as indexing past the end of the vector
  // would be undefined.
  ASSERT_GE(host.steps.size(), 2u);
  EXPECT_EQ(host.steps[1], "open http://127.0.0.1:20800/browser");
  // A login page of the service's own is opened as given.
  host.steps.clear();
  client.loginPage = QStringLiteral("https://127.0.0.1:20801/login");
  host.yes = false;
  assets.offerMissingAmbrelDownloads(missing, 2500000);
  ASSERT_GE(host.steps.size(), 2u);
  EXPECT_EQ(host.steps[0], login + ".");
  // The certificate still counts as refused at this point, yet the address is not changed to the
  // plain one: that choice is made only for the browser page.
  EXPECT_EQ(host.steps[1], "open https://127.0.0.1:20801/login");
}

TEST_F(AmbrelImportTest, InConsoleModeALoginIsOnlyPrintedAndADownloadStartsUnasked) {
  assets.setDownloadPause([] {});
  progress.console = true;
  std::vector<AmbrelMissingPackage> missing{{"a", 60, 0, 0, {}, "a:1"}};
  client.loggedIn = false;
  assets.offerMissingAmbrelDownloads(missing, 60);
  // Nobody can answer a question in console mode, so the offer prints its line and gives up
  // without starting a download.
  EXPECT_EQ(host.steps, (Steps{"print Error importing Ambrel assets. Login required.\n"}));
  EXPECT_EQ(client.downloads, 0u);
  host.steps.clear();
  client.loggedIn = true;
  assets.offerMissingAmbrelDownloads(missing, 60);
  EXPECT_EQ(host.steps, (Steps{"dialog 1", "refresh 30", "close"}));
  // The progress is written back into the caller's list, which is how the replay can tell
  // afterwards which packages are still missing.
  EXPECT_EQ(missing[0].downloaded, 60u);
}

TEST_F(AmbrelImportTest, AnOfflineServiceIsToldOnceAndItsPackagesAreStillTried) {
  client.add("p", AmbrelModel, 1);
  client.running = false;
  const ImportReplayOutcome outcome =
      replaySceneImports(appends, assets, progress, {packageItem("p:1"), packageItem("p:1")}, {}, {});
  // Searching backwards from position 0 can only match at the start, so this counts the steps that
  // begin with the box's title.
  EXPECT_EQ(std::count_if(progress.steps.begin(), progress.steps.end(),
                          [](const std::string& step) { return step.rfind("box Morvo Ambrel Error", 0) == 0; }),
            1);
  // Both records are imported although they name the same package: only the check before them
  // leaves out repeats.
  EXPECT_EQ(client.imports.size(), 2u);
  EXPECT_TRUE(outcome.failure.text.isEmpty());
  // One package named twice was checked once, and none is missing.
  EXPECT_EQ(outcome.checkedPackages, 1u);
  EXPECT_FALSE(outcome.packagesMissing);
}

// Only a key of exactly two parts is split. "a:b:c" is kept whole as the id, while "abc:x" is
// split and its unreadable revision becomes 0.
TEST(PackageItem, AKeyOfTwoPartsGivesTheIdAndRevision) {
  EXPECT_EQ(packageOfItem(KUtils::CharString("abc:12")), (AmbrelImportUserParameters{"abc", 12}));
  EXPECT_EQ(packageOfItem(KUtils::CharString("abc")), (AmbrelImportUserParameters{"abc", 0}));
  EXPECT_EQ(packageOfItem(KUtils::CharString("a:b:c")), (AmbrelImportUserParameters{"a:b:c", 0}));
  EXPECT_EQ(packageOfItem(KUtils::CharString("abc:x")), (AmbrelImportUserParameters{"abc", 0}));
}

// Packages dragged from the browser onto the main window, on the fixture's
// GUI application (drag events need its pointing device).
class AmbrelDropTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    assets.setClient(&client);
    client.add("a", AmbrelModel, 2);
    client.add("b", AmbrelModel, 2);
  }
  // The fixture owns the returned data and the next call destroys it, while a drag event keeps
  // only a pointer. An event must be done with before this is called again.
  QMimeData* assetText(const char* text) {
    data = std::make_unique<QMimeData>();
    data->setText(QString::fromUtf8(text));
    return data.get();
  }

  RecordingImportHost importHost;
  FileImport imports{importHost, false};
  RecordingAppendScene scene;
  SceneAppend appends{scene};
  RecordingReplayHost progress;
  RecordingAssetHost host;
  FakeAssetClient client;
  AmbrelImport assets{appends, progress, host};
  std::unique_ptr<QMimeData> data;
};

TEST_F(AmbrelDropTest, DroppedPackagesAreImportedInARowFromThePlacement) {
  TirselDropTarget window(imports, TirselDropTarget::Surface::MainWindow, {}, &assets);
  const char* text = R"({"id":"x","type":"ambrel-asset","packages":[{"id":"a"},{"id":"b"}]})";
  QDragEnterEvent enter({10, 10}, Qt::CopyAction, assetText(text), Qt::LeftButton, Qt::NoModifier);
  // Ignored first, so that an accepted event afterwards can only be the drop target's doing.
  enter.ignore();
  window.dragEnter(enter);
  EXPECT_TRUE(enter.isAccepted());
  // Set between the drag's entry and its drop, and read at the drop: the first asset stands at 10,
  // and the second half of each width further, 10 + 1 + 1 = 12.
  imports.setPlacementTransform({KUtils::Matrix::identity(), {10, 0, 0}});
  QDropEvent drop({10, 10}, Qt::CopyAction, assetText(text), Qt::NoButton, Qt::NoModifier);
  window.drop(drop);
  ASSERT_EQ(appends.appendedScenes().size(), 2u);
  EXPECT_EQ(appends.appendedScenes()[0].transform.offset.x, 10);
  EXPECT_EQ(appends.appendedScenes()[1].transform.offset.x, 12);
  EXPECT_EQ(client.imports.front().notifyService, true);
  // The home window and a window without asset imports take no packages.
  TirselDropTarget home(imports, TirselDropTarget::Surface::HomeWindow, {}, &assets);
  TirselDropTarget plain(imports, TirselDropTarget::Surface::MainWindow);
  // One target has the asset imports but is the home window, the other is the main window without
  // them. Either reason alone is enough to leave the drag ignored.
  for (TirselDropTarget* target : {&home, &plain}) {
    QDragEnterEvent again({10, 10}, Qt::CopyAction, assetText(text), Qt::LeftButton, Qt::NoModifier);
    again.ignore();
    target->dragEnter(again);
    EXPECT_FALSE(again.isAccepted());
  }
}

// The program's own asset imports, on a renderer double.
class AmbrelAppTest : public AppTest {};

// A scene edit that changes nothing.
class NoteAction final : public Action {
 public:
  int32_t redo() override { return 0; }
  int32_t undo() override { return 0; }
};

TEST_F(AmbrelAppTest, TheBrowsersRequestAppendsThePackageAndTheSceneCloseForgetsItsMaterial) {
  makeApp();
  FakeAssetClient client;
  client.add("mat", AmbrelMaterial, 1);
  app->assetImports().setClient(&client);
  app->onImportAmbrelPackage({{"mat"}});
  EXPECT_EQ(calls->assetAppends, (std::vector<QString>{"mat:7"}));
  ASSERT_EQ(app->assetImports().ambrelMaterials().count("mat"), 1u);
  // 12 is the id the renderer double gives the material; the deletion test below expects the same
  // one.
  EXPECT_EQ(app->assetImports().ambrelMaterials().at("mat").material, 12);
  ASSERT_EQ(app->sceneAppends().appendedScenes().size(), 1u);
  EXPECT_TRUE(app->sceneAppends().appendedScenes().front().isAmbrelAsset);
  app->closeScene();
  EXPECT_TRUE(app->assetImports().ambrelMaterials().empty());
  // The client is a local of this test, while the application belongs to the fixture and outlives
  // it, so the pointer is taken back before the client is destroyed.
  app->assetImports().setClient(nullptr);
}

TEST_F(AmbrelAppTest, AnUnusedMaterialAssetIsDeletedWithItsRecordAndTheSceneUndoSteps) {
  makeApp();
  FakeAssetClient client;
  client.add("mat", AmbrelMaterial, 1);
  client.add("chair", AmbrelModel, 1);
  app->assetImports().setClient(&client);
  // Nothing imported yet: nothing goes.
  app->onMaterialDeleteUnusedAmbrel();
  EXPECT_TRUE(calls->materialDeletions.empty());
  app->onImportAmbrelPackage({{"mat"}});
  app->onImportAmbrelPackage({{"chair"}});
  ASSERT_EQ(app->sceneAppends().appendedScenes().size(), 2u);
  // Gives the scene's undo stack a step, without which the count of 0 at the end would show
  // nothing.
  app->undoHistory().stack(false).push(std::make_unique<NoteAction>());
  app->onMaterialDeleteUnusedAmbrel();
  // One call with one id. The call made before any import did not reach the renderer at all, or
  // there would be an empty list in front.
  EXPECT_EQ(calls->materialDeletions, (std::vector<std::vector<int32_t>>{{12}}));
  EXPECT_EQ(app->assetImports().ambrelMaterials().count("mat"), 0u);
  // The model stays placed; the deletion cannot be undone.
  ASSERT_EQ(app->sceneAppends().appendedScenes().size(), 1u);
  EXPECT_STREQ(app->sceneAppends().appendedScenes().front().fileName.ptr(), "chair:7");
  EXPECT_EQ(app->undoHistory().stack(false).count(), 0);
  app->assetImports().setClient(nullptr);
}

TEST_F(AmbrelAppTest, TheBrowsersUseAndDockAreaAreCountedOnlyWithTelemetry) {
  makeApp();
  app->appProps().setTelemetryEnabled(false);
  app->onAmbrelBrowser(Qt::RightDockWidgetArea);
  // The record is made only when something is counted, so with telemetry off there is none, rather
  // than one with empty fields.
  EXPECT_EQ(app->usageTelemetry().recorded(), nullptr);
  app->appProps().setTelemetryEnabled(true);
  app->onAmbrelBrowser(Qt::RightDockWidgetArea);
  ASSERT_NE(app->usageTelemetry().recorded(), nullptr);
  EXPECT_TRUE(app->usageTelemetry().recorded()->ambrel_browser_used());
  // The area is recorded as Qt's own enum value, which is 2 for the right side.
  EXPECT_EQ(app->usageTelemetry().recorded()->ambrel_browser_area(), 2u);
}

}  // namespace
