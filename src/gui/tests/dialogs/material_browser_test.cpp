/*
 * Drives the material browser widget against a fake application and checks what it lists, filters,
 * assigns, renders and accepts as a drop. The fixture's listMaterials() writes entries into the
 * fake host and has the browser refill from them, so a test changes the host first and then tells
 * the browser. Calls the browser makes back are recorded in the host's vectors and counters, which
 * the tests compare afterwards. Thumbnails take two steps: requestThumbnail() queues a picture and
 * renderNextThumbnail() draws one queued picture, so the tests control when drawing happens.
 * Filter ticks, generation and pending requests live in the browser and build up within a test.
 */
#include "gui/browsers/material_browser.h"

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidgetItem>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QWidgetAction>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "gui/browsers/material_list_widget.h"
#include "gui/dialogs/message_box.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"
#include "gui/widgets/buttons/sort_tool_button.h"
#include "gui_test_app.h"

namespace {

// The scene's materials and what the browser asked of the application.
class FakeMaterialBrowsing final : public MaterialBrowsing {
 public:
  std::vector<ListedMaterial> sceneMaterials() override { return listed; }
  bool objectSelected() const override { return selected; }
  void onMaterialSelectBy(kldx::Material* material) override { selectedBy.push_back(material); }
  void onMaterialAssignToSelection(kldx::Material* material, bool withChildren) override {
    assigned.push_back({material, withChildren});
  }
  kldx::Material* selectedObjectMaterial() override { return objectMaterial; }
  void showDuplicateMaterialNameWarning() override { ++duplicateWarnings; }
  // Accepts one exact text, so the drop test can tell whether the browser asks the host or decides
  // for itself.
  bool acceptsMaterialPackageDrop(const QString& text) override { return text == QLatin1String("material package"); }
  void importMaterialPackageDrop(const QString& text) override { drops.push_back(text); }
  // Both vectors grow together on each call, so the same index in `rendered` and `renderedSamples`
  // describes the same request.
  QImage renderMaterialThumbnail(kldx::Material* material, const ThumbnailRequestSettings& request) override {
    rendered.push_back({material, request.size});
    renderedSamples.push_back({request.samples, request.denoiseOnlyLastFrame});
    QImage image(request.size, QImage::Format_RGB32);
    // A QImage made from a size alone has undefined pixels; filling it gives the browser a valid,
    // non-null picture to store.
    image.fill(Qt::red);
    return image;
  }

  ThumbnailSceneLoad loadThumbnailScene(const QString& path) override {
    scenePaths.push_back(path);
    return sceneOutcome;
  }
  void onMaterialDeleteUnusedAmbrel() override { ++unusedDeletions; }
  // The map's operator[] inserts 0 for a material it has not seen, so materials start at revision
  // 0 without any setup.
  uint32_t materialRevision(const kldx::Material* material) override { return revisions[material]; }
  uint64_t materialLookChanges() override { return lookChanges; }

  std::vector<ListedMaterial> listed;
  bool selected = false;
  std::vector<std::pair<int, bool>> renderedSamples;
  std::vector<QString> scenePaths;
  // The answer given to the next scene load. Tests set it before changing the scene path, because
  // the load runs inside that change.
  ThumbnailSceneLoad sceneOutcome = ThumbnailSceneLoad::Loaded;
  int unusedDeletions = 0;
  kldx::Material* objectMaterial = nullptr;
  std::vector<kldx::Material*> selectedBy;
  std::vector<std::pair<kldx::Material*, bool>> assigned;
  int duplicateWarnings = 0;
  std::vector<QString> drops;
  std::vector<std::pair<kldx::Material*, QSize>> rendered;
  std::map<const kldx::Material*, uint32_t> revisions;
  // Kept apart from `revisions` so that a test can raise a material's revision without announcing
  // it, and the other way round.
  uint64_t lookChanges = 0;
};

class MaterialBrowserTest : public gui_test::GuiTest {
 protected:
  // Material i of `kinds` named by `names` (in creation order i).
  void listMaterials(const std::vector<int>& kinds, const std::vector<const char*>& names = {}) {
    materials.clear();
    // The pointers are addresses of ints and must not be dereferenced as materials. There are
    // eight slots, so a ninth kind makes at() throw.
    for (size_t i = 0; i < kinds.size(); ++i) materials.push_back(reinterpret_cast<kldx::Material*>(&slots.at(i)));
    host.listed.clear();
    for (size_t i = 0; i < kinds.size(); ++i) {
      ListedMaterial entry;
      entry.material = materials[i];
      entry.kind = kinds[i];
      // Names may be fewer than kinds: the rest are called by their index, so listMaterials({20})
      // lists "m0".
      entry.name = i < names.size() ? QString::fromLatin1(names[i]) : QStringLiteral("m%1").arg(i);
      entry.creationIndex = static_cast<int>(i);
      host.listed.push_back(entry);
    }
    // Comes after the host's list is complete, because the browser takes its entries from
    // sceneMaterials().
    browser->refill();
  }
  // Reads every row the list holds, so an empty result means that filtered materials have no item
  // at all, not merely a hidden one.
  QStringList listedNames() const {
    QStringList names;
    for (int row = 0; row < browser->list().count(); ++row) names << browser->list().item(row)->text();
    return names;
  }
  // Flattens the filter menu to strings such as "Multi Material (1) [x]", with "-" for a
  // separator, so one comparison covers order, counts and ticks. Actions that are not separators
  // must be QWidgetActions, as the static_cast does not check; one whose widget is not a check box
  // adds nothing.
  QStringList filterEntries() const {
    QStringList texts;
    for (QAction* action : browser->filterButton().menu()->actions()) {
      if (action->isSeparator()) {
        texts << QStringLiteral("-");
      } else if (auto* box = qobject_cast<QCheckBox*>(static_cast<QWidgetAction*>(action)->defaultWidget())) {
        texts << box->text() + (box->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]"));
      }
    }
    return texts;
  }

  // Declared before `browser`, which is built with a reference to it; members are destroyed in
  // reverse order, so the host also outlives the browser.
  FakeMaterialBrowsing host;
  // The browser only compares and hands back its materials: distinct
  // addresses stand for them.
  std::array<int, 8> slots{};
  std::vector<kldx::Material*> materials;
  std::unique_ptr<TirselMaterialBrowserWidget> browser = std::make_unique<TirselMaterialBrowserWidget>(host);
};

TEST_F(MaterialBrowserTest, RarelyWantedKindsStartFilteredOutUntilTicked) {
  listMaterials({20, 22, 24, 27});
  EXPECT_TRUE(listedNames().isEmpty());
  EXPECT_EQ(filterEntries(), (QStringList{"Material ID (1) [ ]", "Multi Material for Forest Pro Edge (1) [ ]",
                                          "Ray Type Visibility (1) [ ]", "UVW Select (1) [ ]"}));
  // The arguments are the kind, its new tick and whether Ctrl was held. Ticking kind 20 brings
  // back m0 and leaves the other three kinds out.
  browser->onFilterToggled(20, true, false);
  EXPECT_EQ(listedNames(), QStringList{"m0"});
}

TEST_F(MaterialBrowserTest, TheFilterMenuSeparatesBrdfKindsFromMaterialKindsOnlyWhenBothArePresent) {
  // The two materials of kind 5 share one entry with the count 2, and kind 18 falls on the other
  // side of the separator.
  listMaterials({5, 5, 18});
  EXPECT_EQ(filterEntries(), (QStringList{"Base Diffuse (2) [x]", "-", "Single BRDF (1) [x]"}));
  // Kinds 18 and 21 are on the same side, so there is no "-". The entry for kind 5 goes with its
  // last material.
  listMaterials({18, 21});
  EXPECT_EQ(filterEntries(), (QStringList{"Single BRDF (1) [x]", "Multi Material (1) [x]"}));
}

TEST_F(MaterialBrowserTest, CtrlClickSolosAKindAndAgainRestoresTheEarlierTicks) {
  listMaterials({1, 5, 18}, {"generic", "diffuse", "single"});
  // A plain click unticks kind 18, so the ticks before the first solo are kinds 1 and 5.
  browser->onFilterToggled(18, false, false);
  EXPECT_EQ(listedNames(), (QStringList{"generic", "diffuse"}));
  browser->onFilterToggled(1, true, true);
  EXPECT_EQ(browser->soloed(), 1);
  EXPECT_EQ(listedNames(), QStringList{"generic"});
  // A solo of another kind while one is soloed; its second Ctrl-click
  // brings back the state of the first solo.
  browser->onFilterToggled(5, true, true);
  EXPECT_EQ(listedNames(), QStringList{"diffuse"});
  browser->onFilterToggled(5, true, true);
  EXPECT_EQ(browser->soloed(), TirselMaterialBrowserWidget::kNoSoloKind);
  // Kind 1 alone is back, not kinds 1 and 5: what returns is the state just before kind 5 was
  // soloed, when kind 1 was already on its own.
  EXPECT_EQ(listedNames(), QStringList{"generic"});
  EXPECT_EQ(filterEntries(), (QStringList{"Generic (1) [x]", "Base Diffuse (1) [ ]", "-", "Single BRDF (1) [ ]"}));
}

TEST_F(MaterialBrowserTest, SearchMatchesAnywhereWithoutRegardToCaseAndSortsByNameOrCreation) {
  listMaterials({1, 1, 1}, {"Brick", "alpha", "brass"});
  EXPECT_EQ(listedNames(), (QStringList{"Brick", "alpha", "brass"}));
  browser->sortButton().byNameAction->trigger();
  // The order ignores case: "brass" comes before "Brick" because a sorts before i. A
  // case-sensitive sort would put "Brick" first, since capitals precede small letters.
  EXPECT_EQ(listedNames(), (QStringList{"alpha", "brass", "Brick"}));
  browser->sortButton().descendingAction->trigger();
  EXPECT_EQ(listedNames(), (QStringList{"Brick", "brass", "alpha"}));
  // The search narrows the list but keeps the descending order chosen above.
  browser->searchField().setText(QStringLiteral("BR"));
  EXPECT_EQ(listedNames(), (QStringList{"Brick", "brass"}));
  browser->searchField().clear();
  EXPECT_EQ(listedNames().size(), 3);
}

TEST_F(MaterialBrowserTest, TheSelectedObjectsMaterialShowsEvenWhenFilteredOutUntilTheNextChange) {
  listMaterials({1, 20}, {"shown", "hidden kind"});
  EXPECT_EQ(listedNames(), QStringList{"shown"});
  // The host's flag and the browser's are set separately: setObjectSelected() is how the browser
  // is told that the selection changed.
  host.selected = true;
  browser->setObjectSelected(true);
  host.objectMaterial = materials[1];
  // The material of kind 20 is still unticked; asking for the selected object's material lists it
  // as an exception and makes it current.
  browser->onGetFromSelected();
  EXPECT_EQ(listedNames(), (QStringList{"shown", "hidden kind"}));
  EXPECT_EQ(browser->currentMaterial(), materials[1]);
  // Both names contain an "h", so the search itself would keep both. "hidden kind" drops out
  // because any change of the filter ends the exception and its kind is unticked.
  browser->searchField().setText(QStringLiteral("h"));
  EXPECT_EQ(listedNames(), QStringList{"shown"});
  // Without a material of the selection there is no current item.
  host.objectMaterial = nullptr;
  browser->onGetFromSelected();
  EXPECT_EQ(browser->currentMaterial(), nullptr);
}

TEST_F(MaterialBrowserTest, TheButtonsActOnTheCurrentMaterialAndSayWhatTheyLack) {
  listMaterials({1, 1});
  EXPECT_FALSE(browser->assignButton().isEnabled());
  // The tooltip ends with one line for each missing condition, the object first and the material
  // second.
  EXPECT_TRUE(browser->assignButton().toolTip().endsWith(
      QStringLiteral("\nNo object is selected.\nNo material is selected.")));
  EXPECT_FALSE(browser->getMaterialButton().isEnabled());
  browser->list().setCurrentRow(1);
  // Selecting objects by material needs a current material but no selected object, unlike
  // assigning, which needs both.
  EXPECT_TRUE(browser->selectObjectsButton().isEnabled());
  // host.selected stays false here: the assign button follows what the browser was told, not a
  // fresh question to the host.
  browser->setObjectSelected(true);
  ASSERT_TRUE(browser->assignButton().isEnabled());
  browser->assignButton().click();
  browser->selectObjectsButton().click();
  // The button assigns without children; the slot called with true passes that on, which gives the
  // second entry in `assigned`.
  browser->onAssignMtlToSel(true);
  EXPECT_EQ(host.assigned, (std::vector<std::pair<kldx::Material*, bool>>{{materials[1], false}, {materials[1], true}}));
  EXPECT_EQ(host.selectedBy, std::vector<kldx::Material*>{materials[1]});
}

TEST_F(MaterialBrowserTest, TheContextMenuOffersAssignmentOnlyWithASelectionAndAlwaysTheCleanUp) {
  listMaterials({1});
  // The menu is handed over without being run, so the test can inspect and trigger its actions
  // without a blocking popup.
  std::unique_ptr<QMenu> empty = browser->list().contextMenu();
  ASSERT_EQ(empty->actions().size(), 1);
  EXPECT_EQ(empty->actions()[0]->text(), QStringLiteral("Delete unused Ambrel material assets"));
  empty->actions()[0]->trigger();
  EXPECT_EQ(host.unusedDeletions, 1);
  browser->list().setCurrentRow(0);
  std::unique_ptr<QMenu> menu = browser->list().contextMenu();
  ASSERT_EQ(menu->actions().size(), 5);
  // With a current material but no selected object, the first action works while the next two,
  // which need a selection, are present but disabled.
  EXPECT_TRUE(menu->actions()[0]->isEnabled());
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
  EXPECT_FALSE(menu->actions()[2]->isEnabled());
  EXPECT_TRUE(menu->actions()[3]->isSeparator());
  EXPECT_EQ(menu->actions()[4]->text(), QStringLiteral("Delete unused Ambrel material assets"));
}

TEST_F(MaterialBrowserTest, TheThumbnailOptionsDriveTheColumnsAndTheSamplesAndMakeThePicturesStale) {
  const MaterialThumbnailOptions& options = browser->thumbnailOptions();
  ASSERT_NE(options.denoise_only_last_frame, nullptr);
  EXPECT_EQ(options.num_samples->value().asInt(), 30);
  EXPECT_EQ(options.num_samples->desc().hardRange.first.asInt(), 4);
  EXPECT_EQ(options.num_samples->desc().hardRange.second.asInt(), 128);
  EXPECT_EQ(options.num_columns->value().asInt(), 2);
  EXPECT_TRUE(options.denoise_only_last_frame->value().asBool());
  EXPECT_STREQ(options.klscene_path->desc().label.ptr(), "Preview scene");

  listMaterials({1});
  browser->show();
  // The column action goes through the option; the pictures stay valid.
  browser->columnsButton().actions()[2]->trigger();
  EXPECT_EQ(options.num_columns->value().asInt(), 3);
  EXPECT_EQ(browser->columns(), 3);
  EXPECT_EQ(browser->generation(), 0);
  // The other direction: setting the option updates the column count and the button's default
  // action, so the two cannot drift apart.
  options.num_columns->setValue(kldx::Variant(int32_t{1}));
  EXPECT_EQ(browser->columns(), 1);
  EXPECT_EQ(browser->columnsButton().defaultAction(), browser->columnsButton().actions()[0]);

  // The value lies within the hard range of 4 to 128. Each change that alters how pictures look
  // raises the generation by one, here from 0 to 1 and then to 2.
  options.num_samples->setValue(kldx::Variant(int32_t{8}));
  EXPECT_EQ(browser->generation(), 1);
  options.denoise_only_last_frame->setValue(kldx::Variant(false));
  EXPECT_EQ(browser->generation(), 2);
  browser->requestThumbnail(browser->list().model()->index(0, 0), QSize(30, 30), 1);
  ASSERT_TRUE(browser->renderNextThumbnail());
  // The request took both options at their current values, 8 samples and no last-frame denoising,
  // not the defaults of 30 and true.
  EXPECT_EQ(host.renderedSamples, (std::vector<std::pair<int, bool>>{{8, false}}));
}

TEST_F(MaterialBrowserTest, APreviewSceneWithoutTargetIsClearedWithItsWarningAndOneThatFailsIsKept) {
  std::vector<QString> boxes;
  // Answers each box in place of a user, since a real modal box would block the test, and keeps
  // its title and text.
  TirselMessageBox::setAnswerHook([&boxes](TirselMessageBox& box) {
    boxes.push_back(box.windowTitle() + QStringLiteral(": ") + box.text());
    return int{QMessageBox::Ok};
  });
  const MaterialThumbnailOptions& options = browser->thumbnailOptions();
  host.sceneOutcome = ThumbnailSceneLoad::UserInvalid;
  // The load, the warning and the clearing of the field all happen within this call, so the checks
  // below need no event processing.
  options.klscene_path->setValue(kldx::Variant(KUtils::CharString("/scenes/plain.klscene")));
  // Loaded once; the cleared field does not load again.
  EXPECT_EQ(host.scenePaths, std::vector<QString>{QStringLiteral("/scenes/plain.klscene")});
  EXPECT_STREQ(options.klscene_path->value().asString().ptr(), "");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith(QLatin1String("Invalid material thumbnail scene: Scene must contain")));
  // A lower bound, because setting the path and clearing it are both changes and the test does not
  // fix how many steps they add.
  EXPECT_GE(browser->generation(), 1);

  host.sceneOutcome = ThumbnailSceneLoad::UserFailed;
  options.klscene_path->setValue(kldx::Variant(KUtils::CharString("/scenes/broken.klscene")));
  EXPECT_STREQ(options.klscene_path->value().asString().ptr(), "/scenes/broken.klscene");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], QStringLiteral("Error loading material thumbnail scene: Failed to load USER klscene for "
                                     "rendering material thumbnails !"));
  // The hook refers to the local `boxes`, so it is removed before that vector goes out of scope.
  TirselMessageBox::setAnswerHook({});
}

TEST_F(MaterialBrowserTest, TheThumbnailButtonShowsTheSettingsWindowAndItsCloseButtonHidesIt) {
  browser->show();
  browser->thumbnailButton().click();
  ASSERT_TRUE(browser->settingsWindow().isVisible());
  // No material is listed, so no thumbnail has been requested and the preview box holds its
  // placeholder label alone.
  const QList<QLabel*> labels = browser->previewSceneBox().findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("Not available until a thumbnail is requested."));
  browser->thumbnailButton().click();
  EXPECT_FALSE(browser->settingsWindow().isVisible());
  // The button toggles the window, so this third click shows it again for the close button to
  // hide.
  browser->thumbnailButton().click();
  auto* close = browser->settingsWindow().findChild<QPushButton*>(QStringLiteral("closeButton"));
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_FALSE(browser->settingsWindow().isVisible());
}

TEST(MaterialListLayoutTest, CellsFillTheWidthAndPicturesComeFromTheClosestColumnCount) {
  const TirselMaterialListWidget::Layout two = TirselMaterialListWidget::layoutFor(400, 0, 2, 15);
  EXPECT_EQ(two.icon, QSize(197, 197));
  // The cell is 2 pixels wider than the icon, and its height is the icon plus the text height of
  // 15 plus 6, which makes 218. Two cells take 398 of the 400 pixels and three cells of 133 take
  // 399, so a row does not wrap early.
  EXPECT_EQ(two.grid, QSize(199, 197 + 15 + 6));
  const TirselMaterialListWidget::Layout three = TirselMaterialListWidget::layoutFor(400, 0, 3, 15);
  EXPECT_EQ(three.icon, QSize(131, 131));
  EXPECT_EQ(three.grid.width(), 133);
  // The column count itself comes first, then the others by distance, the smaller first on a tie:
  // for 2, both 1 and 3 are one away, so 1 precedes 3, and 4 comes last.
  EXPECT_EQ(TirselMaterialListWidget::candidateColumns(2), (std::vector<int>{2, 1, 3, 4}));
  EXPECT_EQ(TirselMaterialListWidget::candidateColumns(3), (std::vector<int>{3, 2, 4, 1}));
}

TEST_F(MaterialBrowserTest, ThumbnailsAreRenderedNewestFirstAndKeptPerColumnCount) {
  listMaterials({1, 1});
  browser->show();
  TirselMaterialListWidget& list = browser->list();
  const QSize size(40, 40);
  browser->requestThumbnail(list.model()->index(0, 0), size, 2);
  browser->requestThumbnail(list.model()->index(1, 0), size, 2);
  // Repeats the first request, which moves row 0 to the front instead of queueing it twice.
  // Without this, row 1 would be drawn first.
  browser->requestThumbnail(list.model()->index(0, 0), size, 2);
  // One request per material, the last painted rendered first.
  ASSERT_EQ(browser->pendingThumbnails().size(), 2u);
  ASSERT_TRUE(browser->renderNextThumbnail());
  ASSERT_TRUE(browser->renderNextThumbnail());
  EXPECT_FALSE(browser->renderNextThumbnail());
  ASSERT_EQ(host.rendered.size(), 2u);
  EXPECT_EQ(host.rendered[0].first, materials[0]);
  // Up to date: painting asks for nothing more.
  browser->requestThumbnail(list.model()->index(0, 0), size, 2);
  EXPECT_TRUE(browser->pendingThumbnails().empty());
  // A change of the column count keeps the pictures; a new generation
  // makes them stale.
  browser->setColumns(3);
  browser->setColumns(2);
  browser->requestThumbnail(list.model()->index(0, 0), size, 2);
  EXPECT_TRUE(browser->pendingThumbnails().empty());
  // Starts a new generation, so the stored pictures no longer count as current and the same
  // request is queued again.
  browser->invalidateThumbnails();
  browser->requestThumbnail(list.model()->index(0, 0), size, 2);
  EXPECT_EQ(browser->pendingThumbnails().size(), 1u);
}

// A material whose look changed since its picture was drawn gets a new
// picture at the next idle tick; the others keep theirs.
TEST_F(MaterialBrowserTest, AChangedMaterialsPictureIsDrawnAgainAndOnlyItsOwn) {
  listMaterials({1, 1});
  browser->show();
  TirselMaterialListWidget& list = browser->list();
  const QSize size(40, 40);
  for (int row : {0, 1}) browser->requestThumbnail(list.model()->index(row, 0), size, 2);
  // The call in the condition does the work: it draws one picture each time and returns false once
  // the queue is empty.
  while (browser->renderNextThumbnail()) {
  }
  ASSERT_EQ(host.rendered.size(), 2u);
  // No change told: nothing to draw.
  ++host.revisions[materials[1]];
  // The raised revision goes unnoticed because materialLookChanges() has not moved, and that
  // counter is what makes the browser compare revisions.
  EXPECT_FALSE(browser->renderNextThumbnail());
  for (int row : {0, 1}) browser->requestThumbnail(list.model()->index(row, 0), size, 2);
  EXPECT_TRUE(browser->pendingThumbnails().empty());
  // The change told: the next tick makes that picture stale, and painting
  // asks for it alone; the old picture shows meanwhile.
  ++host.lookChanges;
  // Returns false as nothing is queued, yet this call is what notices the change and marks the
  // picture stale. It must therefore come before the requests below.
  EXPECT_FALSE(browser->renderNextThumbnail());
  // Pictures are stored under a role offset by the column count, here 2, which matches the count
  // passed with the requests.
  const QPixmap old = list.item(1)->data(TirselMaterialBrowserWidget::kPixmapRole + 2).value<QPixmap>();
  EXPECT_FALSE(old.isNull());
  for (int row : {0, 1}) browser->requestThumbnail(list.model()->index(row, 0), size, 2);
  ASSERT_EQ(browser->pendingThumbnails().size(), 1u);
  EXPECT_EQ(browser->pendingThumbnails()[0].material, materials[1]);
  ASSERT_TRUE(browser->renderNextThumbnail());
  EXPECT_EQ(host.rendered.back().first, materials[1]);
  // Drawn at its new revision: up to date again.
  ++host.lookChanges;
  // The counter moved but the revision did not, so the comparison finds both pictures current.
  EXPECT_FALSE(browser->renderNextThumbnail());
  for (int row : {0, 1}) browser->requestThumbnail(list.model()->index(row, 0), size, 2);
  EXPECT_TRUE(browser->pendingThumbnails().empty());
}

TEST_F(MaterialBrowserTest, AMaterialWithADuplicateNameIsNotDraggedAndOnlyMaterialPackagesDrop) {
  listMaterials({1});
  host.listed[0].duplicateName = true;
  // The flag is set on the host's entry after listMaterials(), which rebuilds the entries, so a
  // second refill is needed for the browser to see it.
  browser->refill();
  browser->list().setCurrentRow(0);
  browser->list().startDrag(Qt::LinkAction);
  EXPECT_EQ(host.duplicateWarnings, 1);
  const auto enters = [this](const QString& text) {
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent to the viewport, where a scroll area receives its drag events. sendEvent() delivers at
    // once and leaves the event to the caller, so the local data and event stay valid throughout.
    QCoreApplication::sendEvent(browser->list().viewport(), &enter);
    return enter.isAccepted();
  };
  EXPECT_TRUE(enters(QStringLiteral("material package")));
  EXPECT_FALSE(enters(QStringLiteral("assign-material-with-ptr")));
  EXPECT_FALSE(enters(QStringLiteral("model package")));
}

}  // namespace
