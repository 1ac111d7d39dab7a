/*
 * Lists the scene's materials with search, kind filters, sorting and one to four columns, and
 * keeps a thumbnail for each. Materials flow from the host through refill and fill into entries,
 * and rebuildList puts those that pass the filters into the list widget. Thumbnails take a second
 * path: requestThumbnail queues them and renderNextThumbnail makes one per call, loading the
 * preview scene the first time. A generation counter and per-material revisions decide which
 * pictures are stale. The browser observes its own options, the viewport's and the preview
 * scene's, and onPropertyChanged turns their changes into a relayout, a reload or new pictures.
 */
#include "gui/browsers/material_browser.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "gui/browsers/material_list_widget.h"
#include "gui/dialogs/message_box.h"
#include "gui/property_links/panel_page.h"
#include "gui/property_links/property_ui_links_manager.h"
#include "gui/property_links/recent_files_and_menu.h"
#include "gui/tirsel_light_widget.h"
#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/buttons/adv_setting_button.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/buttons/sort_tool_button.h"
#include "gui/widgets/windows/tool_dialog.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/hub/tirsel_hub.h"
#include "kldx/params/kind_names.h"
#include "kldx/render_log.h"
#include "props/kldx_property_desc.h"
#include "props/kldx_variant.h"
#include "app/shell_text.h"

namespace {

// Kinds 0 to 16 stand before the separator in the filter menu and kinds from 18 on after it; 17 is
// no material kind there, only the separator's place.
constexpr int kMaterialSeparatorKind = 17;
constexpr int kLastMaterialBrdfKind = 16;
constexpr const char* kDefaultMaterialIcon = ":/res/icons/materials_settings.svg";

QString materialBrowserText(const char* text) { return TirselMaterialBrowserWidget::tr(text); }

// The edits of the settings window change the thumbnails only: no undo step.
constexpr int kThumbnailRowLinkFlags = 8;

// A page of option rows on a fresh grid of `holder`.
PanelPage thumbnailRowsPage(QWidget& holder) {
  // The old children and layout go first, because Qt refuses a second layout on a widget that
  // still has one. findChildren returns its own list, so deleting inside the loop is fine.
  for (QWidget* child : holder.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  delete holder.layout();
  auto* grid = new QGridLayout(&holder);
  grid->setContentsMargins(0, 0, 0, 0);
  PanelPage page(grid);
  page.linkFlags = kThumbnailRowLinkFlags;
  return page;
}

QToolButton* materialActionButton(QWidget& parent, const char* icon) {
  auto* button = new QToolButton(&parent);
  button->setIcon(QIcon(QString::fromLatin1(icon)));
  button->setAutoRaise(true);
  return button;
}

}  // namespace

TirselMaterialBrowserWidget::TirselMaterialBrowserWidget(MaterialBrowsing& host, QWidget* parent)
    : QWidget(parent), host(host) {
  // The group must be declared before createProperties, which fills `options`; the rest of the
  // class uses those pointers without a null check.
  const KUtils::PooledStringRef group = declareThumbnailOptions();
  setGroup(group);
  kldx::processPropertyRegistry().createProperties(group, properties(), &options);
  // The browser observes itself, so an edit of its own options arrives in onPropertyChanged like a
  // change from outside.
  addObserver(this);
  // Kinds that are rarely worth a thumbnail start filtered out.
  for (const int kind : {20, 22, 24, 27}) filters[static_cast<size_t>(kind)] = {false, false, 0, nullptr, nullptr};

  listWidget = new TirselMaterialListWidget(*this);
  assignTip = materialBrowserText("Assign the selected material to the selected objects.");
  selectObjectsTip = materialBrowserText("Select objects with the selected material.");
  getMaterialTip = materialBrowserText("Select the material of the selected object.");

  auto* column = new QVBoxLayout(this);
  column->setSpacing(5);
  column->setContentsMargins(0, 0, 0, 0);

  auto* actions = new QWidget(this);
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setSpacing(0);
  actionRow->setContentsMargins(0, 0, 0, 0);
  assign = materialActionButton(*actions, ":/res/icons/material_assign.svg");
  selectObjects = materialActionButton(*actions, ":/res/icons/objects_select.svg");
  getMaterial = materialActionButton(*actions, ":/res/icons/material_select.svg");
  import = materialActionButton(*actions, ":/res/icons/import_icon.svg");
  import->setToolTip(materialBrowserText("Import materials from supported files."));
  for (QToolButton* button : {assign, selectObjects, getMaterial, import}) actionRow->addWidget(button);
  actionRow->addStretch(1);
  thumbnailSettings = new TirselAdvSettingButton(QStringLiteral("Thumbnail"), actions);
  actionRow->addWidget(thumbnailSettings);
  column->addWidget(actions);

  auto* searchRow = new QWidget(this);
  searchRow->setObjectName(QStringLiteral("searchFilter"));
  auto* searchLayout = new QHBoxLayout(searchRow);
  searchLayout->setSpacing(0);
  searchLayout->setContentsMargins(0, 0, 0, 0);
  search = new QLineEdit(searchRow);
  search->addAction(QIcon(QStringLiteral(":/res/icons/search.svg")), QLineEdit::LeadingPosition);
  QAction* clear = search->addAction(QIcon(QStringLiteral(":/res/icons/clear.svg")), QLineEdit::TrailingPosition);
  // Clearing the field emits textChanged, which rebuilds the list, so the action needs no rebuild
  // of its own.
  connect(clear, &QAction::triggered, search, &QLineEdit::clear);
  searchLayout->addWidget(search, 1);
  filterTool = new QToolButton(searchRow);
  filterTool->setIcon(QIcon(QStringLiteral(":/res/icons/filter.svg")));
  filterTool->setPopupMode(QToolButton::InstantPopup);
  filterTool->setMenu(new QMenu(filterTool));
  searchLayout->addWidget(filterTool);
  columnsTool = new QToolButton(searchRow);
  // With an instant popup a press opens the menu and does not trigger the button's default action.
  // That action therefore only shows the current column count as the button's icon.
  columnsTool->setPopupMode(QToolButton::InstantPopup);
  static constexpr std::array<std::pair<const char*, const char*>, 4> kColumnActions{{
      {QT_TR_NOOP("1 column"), ":/res/icons/list_single_column.svg"},
      {QT_TR_NOOP("2 columns"), ":/res/icons/list_two_columns.svg"},
      {QT_TR_NOOP("3 columns"), ":/res/icons/list_three_columns.svg"},
      {QT_TR_NOOP("4 columns"), ":/res/icons/list_four_columns.svg"},
  }};
  for (size_t i = 0; i < kColumnActions.size(); ++i) {
    QAction* action = new QAction(QIcon(QString::fromLatin1(kColumnActions[i].second)),
                                  materialBrowserText(kColumnActions[i].first), columnsTool);
    // The array position plus one is the column count, so entry 0 asks for 1 column; applyColumns
    // relies on the same offset when it picks the action.
    connect(action, &QAction::triggered, this, [this, n = static_cast<int>(i) + 1] { setColumns(n); });
    columnsTool->addAction(action);
    columnActions[i] = action;
  }
  columnsTool->setDefaultAction(columnActions[1]);
  searchLayout->addWidget(columnsTool);
  sort = new TirselSortToolButton([this] { rebuildList(true); }, false, searchRow);
  searchLayout->addWidget(sort);
  column->addWidget(searchRow);
  column->addWidget(listWidget);
  column->addStretch(0);
  listWidget->setColumns(columnCount);

  connect(assign, &QToolButton::clicked, this, [this] { onAssignMtlToSel(false); });
  connect(selectObjects, &QToolButton::clicked, this, &TirselMaterialBrowserWidget::onSelectByMtl);
  connect(getMaterial, &QToolButton::clicked, this, &TirselMaterialBrowserWidget::onGetFromSelected);
  connect(import, &QToolButton::clicked, this, &TirselMaterialBrowserWidget::importRequested);
  connect(thumbnailSettings, &QPushButton::clicked, this, &TirselMaterialBrowserWidget::toggleSettingsWindow);
  buildSettingsWindow();
  connect(search, &QLineEdit::textChanged, this, [this] { rebuildList(true); });
  // rebuildList blocks the list's signals, so this handler sees changes made by the user or by
  // setCurrentItem elsewhere. rebuildList reports a lost selection by itself.
  connect(listWidget, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
    updateSelectionInfo();
    Q_EMIT currentMaterialChanged(materialOfItem(current));
  });
  updateSelectionInfo();
  rebuildFilterMenu();
}

// The list items belong to the entries, so clearItems takes them out of the list widget before the
// members go. Observers are detached here because an owner that outlives the browser would
// otherwise call into a deleted object.
TirselMaterialBrowserWidget::~TirselMaterialBrowserWidget() {
  clearItems();
  clearLightRows();
  for (kldx::PropertyOwner* owner : observedOwners) owner->removeObserver(this);
  removeObserver(this);
}

// Makes the window with a placeholder only. fillSettingsRows replaces it once the host can offer
// the preview scene's options.
void TirselMaterialBrowserWidget::buildSettingsWindow() {
  settings = new TirselToolDialog(true, true, this);
  settings->setObjectName(QStringLiteral("thumbnailSettings"));
  settings->setMinimumWidth(270);
  auto* grid = new QGridLayout(settings);
  previewScene = new TirselGroupBox(materialBrowserText("Preview scene settings"), settings);
  previewScene->setObjectName(QStringLiteral("toolBox"));
  auto* inside = new TirselGroupBoxLayout(previewScene);
  addGridSpacerRow(inside);
  inside->addWidget(new QLabel(materialBrowserText("Not available until a thumbnail is requested."), previewScene),
                    1, 0, 1, 2);
  grid->addWidget(previewScene, 0, 0);
  auto* close = new QPushButton(settings);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setIcon(QIcon(QStringLiteral(":/res/icons/close.svg")));
  close->setIconSize(QSize(12, 12));
  close->setFixedSize(21, 21);
  // Shares the grid cell of the group box and so lies over its top right corner.
  grid->addWidget(close, 0, 0, Qt::AlignTop | Qt::AlignRight);
  // Closing clicks the button that opened the window, so both ways run through
  // toggleSettingsWindow.
  connect(close, &QPushButton::clicked, thumbnailSettings, &QPushButton::click);
}

void TirselMaterialBrowserWidget::toggleSettingsWindow() {
  if (settings->isVisible()) {
    settings->hide();
    return;
  }
  settings->show();
  settings->activateWindow();
  placePopupBeside(*settings, *this);
}

// Has to be set before fillSettingsRows makes its rows: they are made once, with the pointer held
// at that moment. Setting a list again destroys the object already given to the row. The same goes
// for setRecentEnvironments.
void TirselMaterialBrowserWidget::setRecentPreviewScenes(TirselRecentFiles& list) {
  recentScenes = std::make_unique<RecentFilesAndMenu>(list);
}

void TirselMaterialBrowserWidget::setRecentEnvironments(TirselRecentFiles& list) {
  recentEnvironments = std::make_unique<RecentFilesAndMenu>(list);
}

// Can be called any number of times. It does nothing until the host has both the property links
// and the preview renderer's options, and nothing more after the rows exist. renderNextThumbnail
// calls it before and after a render for that reason.
void TirselMaterialBrowserWidget::fillSettingsRows() {
  PropertyUILinksManager* links = host.propertyLinks();
  if (settingsRowsMade || links == nullptr) return;
  const ThumbnailPreviewScene preview = host.thumbnailPreviewScene();
  if (preview.rendererOptions == nullptr) return;
  // Set before the end, because fillPreviewSceneRows, called last, returns at once while this is
  // false.
  settingsRowsMade = true;
  for (QWidget* child : previewScene->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  delete previewScene->layout();
  auto* grid = new QGridLayout(previewScene);
  grid->setContentsMargins(10, 35, 10, 10);
  PanelPage page(grid);
  page.linkFlags = kThumbnailRowLinkFlags;
  links->linkUI(page, options.klscene_path, 0, true, recentScenes.get());
  links->linkUI(page, options.num_samples);
  addSeparatorRow(grid, page.row++);
  // Takes the combo member by reference and fills it in. Both widgets use page.row, which advances
  // only with the second, so caption and box share a row.
  const auto choiceRow = [&](const char* label, TirselComboBox*& combo) {
    auto* caption = new QLabel(materialBrowserText(label), previewScene);
    combo = new TirselComboBox(previewScene);
    setIgnoredWidth(caption);
    setIgnoredWidth(combo);
    grid->addWidget(caption, static_cast<int>(page.row), 0);
    grid->addWidget(combo, static_cast<int>(page.row++), 1);
  };
  choiceRow(QT_TR_NOOP("Preview mesh"), previewMeshCombo);
  choiceRow(QT_TR_NOOP("Preview camera"), previewCameraCombo);
  connect(previewMeshCombo, &QComboBox::currentIndexChanged, this, &TirselMaterialBrowserWidget::applyPreviewMesh);
  connect(previewCameraCombo, &QComboBox::currentIndexChanged, this,
          &TirselMaterialBrowserWidget::applyPreviewCamera);
  addSeparatorRow(grid, page.row++);
  environmentPanel = new QWidget(previewScene);
  environmentPanel->setObjectName(QStringLiteral("thumbnailEnvironment"));
  grid->addWidget(environmentPanel, static_cast<int>(page.row++), 0, 1, 2);
  addSeparatorRow(grid, page.row++);
  lightsPanel = new QWidget(previewScene);
  lightsPanel->setObjectName(QStringLiteral("thumbnailLights"));
  grid->addWidget(lightsPanel, static_cast<int>(page.row++), 0, 1, 2);

  // The environment rows edit the thumbnail core's options, never the
  // viewport's.
  PanelPage environment = thumbnailRowsPage(*environmentPanel);
  kldx::PropertyList& renderer = *preview.rendererOptions;
  for (const char* key :
       {"env_use_texture", "env_color", "env_image_path", "env_tex_flip_hor", "env_tex_rotation", "env_intensity"}) {
    // An option the renderer does not have is left out without a row. Only the image path gets the
    // list of recent environments.
    if (kldx::Property* option = renderer.find(key))
      links->linkUI(environment, option, 0, true,
                    std::strcmp(key, "env_image_path") == 0 ? recentEnvironments.get() : nullptr);
  }
  // Watching these owners is what makes an edit in the rows reach onPropertyChanged and renew the
  // pictures.
  for (kldx::PropertyList* list : {preview.rendererOptions, preview.postProcessOptions})
    if (list != nullptr && list->owner() != nullptr) observe(*list->owner());
  fillPreviewSceneRows();
}

// Deletes the panels at once and not through the event loop, since a reload drops the lights they
// show right afterwards. Before the rows are made there is no lights panel and nothing to do.
void TirselMaterialBrowserWidget::clearLightRows() {
  if (lightsPanel == nullptr) return;
  for (QWidget* child : lightsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  delete lightsPanel->layout();
}

// Runs again after each preview scene load, as lights, meshes and cameras belong to that scene.
// During the first load the rows do not exist yet and it returns; fillSettingsRows then calls it.
void TirselMaterialBrowserWidget::fillPreviewSceneRows() {
  PropertyUILinksManager* links = host.propertyLinks();
  if (!settingsRowsMade || links == nullptr) return;
  const ThumbnailPreviewScene preview = host.thumbnailPreviewScene();
  clearLightRows();
  auto* lightGrid = new QGridLayout(lightsPanel);
  lightGrid->setSpacing(4);
  lightGrid->setContentsMargins(0, 0, 0, 0);
  LightPanelServices services;
  services.links = links;
  int row = 0;
  for (const ThumbnailPreviewLight& light : preview.lights) {
    if (light.record == nullptr) continue;
    auto* panel = new TirselLightWidget(lightsPanel, services, light.light, *light.record, LightUIBasic, true, true,
                                        false);
    lightGrid->addWidget(panel, row++, 0);
    // Observed so that a change to a preview light also renews the pictures.
    if (kldx::PropertyList* list = panel->properties(); list != nullptr && list->owner() != nullptr)
      observe(*list->owner());
  }
  const auto fillChoices = [](TirselComboBox& combo, const std::vector<ThumbnailPreviewChoice>& choices) {
    // Filling a combo would emit currentIndexChanged and apply a choice from a half-filled list.
    // The signals stay blocked, and the first mesh and camera are applied by hand below.
    const QSignalBlocker quiet(combo);
    combo.clear();
    for (const ThumbnailPreviewChoice& choice : choices) combo.addItem(choice.name, choice.node);
    fitComboBoxPopupWidth(combo);
    combo.setCurrentIndex(choices.empty() ? -1 : 0);
  };
  fillChoices(*previewMeshCombo, preview.meshes);
  fillChoices(*previewCameraCombo, preview.cameras);
  // Index 0 is out of range for an empty combo, so a scene without meshes or cameras changes
  // nothing here.
  applyPreviewMesh(0);
  applyPreviewCamera(0);
}

// Qt reports -1 when a combo has no current item, which the range check drops. The item's data
// holds the node number passed to the host. applyPreviewCamera works the same way.
void TirselMaterialBrowserWidget::applyPreviewMesh(int index) {
  if (previewMeshCombo == nullptr || index < 0 || index >= previewMeshCombo->count()) return;
  host.showThumbnailPreviewMesh(previewMeshCombo->itemData(index).toInt());
  invalidateThumbnails();
}

void TirselMaterialBrowserWidget::applyPreviewCamera(int index) {
  if (previewCameraCombo == nullptr || index < 0 || index >= previewCameraCombo->count()) return;
  host.setThumbnailPreviewCamera(previewCameraCombo->itemData(index).toInt());
  invalidateThumbnails();
}

// Forgets the owner in both places: the destructor would otherwise detach from a dead object, and
// a new owner at the same address could be taken for the viewport's options.
void TirselMaterialBrowserWidget::onPropertyOwnerDestroyed(kldx::PropertyList& list) {
  if (list.owner() == nullptr) return;
  list.owner()->removeObserver(this);
  observedOwners.erase(std::remove(observedOwners.begin(), observedOwners.end(), list.owner()), observedOwners.end());
  if (list.owner() == viewportOptions) viewportOptions = nullptr;
}

// Sorts a change by where it comes from, and the order counts. Viewport options are settled first,
// and the column count only changes the layout. A new scene path reloads the preview scene and
// then falls through to the invalidation at the end, as do sample count, lights and environment.
void TirselMaterialBrowserWidget::onPropertyChanged(kldx::Property& property) {
  if (viewportOptions != nullptr && property.owner() == viewportOptions) {
    // Most viewport options leave the thumbnail core's pictures as they are.
    if (kldx::TirselCore::affectsMaterialThumbnails(property)) invalidateThumbnails();
    return;
  }
  if (&property == options.num_columns) {
    applyColumns(property.value().asInt());
    return;
  }
  if (&property == options.klscene_path) {
    reloadThumbnailScene();
  } else if (renderingThumbnail || (reloadDepth > 0 && property.owner() != this)) {
    // The render's own denoising switch and a reload's option resets: the
    // reload makes the pictures stale once at its end.
    return;
  }
  invalidateThumbnails();
}

void TirselMaterialBrowserWidget::reloadThumbnailScene() {
  // Clearing the field of a scene that cannot serve comes back here.
  if (reloadDepth > 0) return;
  // While the depth is above zero, a nested reload returns at once and changes of foreign options
  // are ignored by onPropertyChanged. It drops again only after the message boxes.
  ++reloadDepth;
  // Set before the outcome is known, so a scene that fails is not loaded again, with its message,
  // for each further thumbnail.
  previewSceneLoaded = true;
  // The light panels go before the lights they show.
  clearLightRows();
  const QString path = qStringOf(options.klscene_path->value().asString());
  const ThumbnailSceneLoad outcome = host.loadThumbnailScene(path);
  // The rows are refilled for failed loads too, so the combos and light panels match whatever the
  // host now holds.
  fillPreviewSceneRows();
  const QString title = materialBrowserText("Error loading material thumbnail scene");
  switch (outcome) {
    case ThumbnailSceneLoad::Loaded:
      break;
    case ThumbnailSceneLoad::UserFailed:
      TirselMessageBox::showMessage(window(), title,
                                    materialBrowserText("Failed to load USER klscene for rendering material thumbnails !"),
                                    QMessageBox::Ok, TirselMessageBox::Warning);
      break;
    case ThumbnailSceneLoad::UserInvalid:
      options.klscene_path->setValue(kldx::Variant(KUtils::CharString("")));
      TirselMessageBox::showMessage(
          window(), materialBrowserText("Invalid material thumbnail scene"),
          materialBrowserText("Scene must contain at least one Node with the following user attribute:\n"
                              "user_attributes=\"__thumbnail_target=1;\";\n\nIf an accompanying .pellorn file "
                              "is found, only the render and post process options are loaded from it."),
          QMessageBox::Ok, TirselMessageBox::Warning);
      break;
    case ThumbnailSceneLoad::DefaultFailed:
      TirselMessageBox::showMessage(
          window(), title, materialBrowserText("Failed to load DEFAULT klscene for rendering material thumbnails !"),
          QMessageBox::Ok, TirselMessageBox::Warning);
      break;
  }
  --reloadDepth;
}

// An owner is recorded once, however often it is observed, so the destructor detaches from it a
// single time.
void TirselMaterialBrowserWidget::observe(kldx::PropertyOwner& owner) {
  owner.addObserver(this);
  if (std::find(observedOwners.begin(), observedOwners.end(), &owner) == observedOwners.end())
    observedOwners.push_back(&owner);
}

// Asks for the viewport's owner each time, as it may not exist at the first call or may have been
// destroyed since, which resets the pointer.
void TirselMaterialBrowserWidget::refill() {
  kldx::PropertyList* viewport = host.viewportRendererOptions();
  if (viewport != nullptr && viewport->owner() != nullptr) {
    viewportOptions = viewport->owner();
    observe(*viewportOptions);
  }
  fill(host.sceneMaterials());
  setObjectSelected(host.objectSelected());
}

// Starts from nothing: clearItems has emptied the entries and set the counts to zero. Hidden and
// null materials are skipped, and a material listed twice counts once.
void TirselMaterialBrowserWidget::fill(const std::vector<ListedMaterial>& materials) {
  clearItems();
  for (const ListedMaterial& material : materials) {
    if (material.hidden || material.material == nullptr || entryByMaterial.count(material.material) != 0) continue;
    auto entry = std::make_unique<MaterialEntry>();
    entry->material = material;
    // The map and the sort caches hold plain pointers to entries. They stay valid while `entries`
    // grows, because each entry has its own allocation.
    entryByMaterial[material.material] = entry.get();
    // A material with a kind outside the range still gets an entry but is not counted, and
    // rebuildList does not show it.
    if (material.kind >= 0 && material.kind < kKindCount) ++filters[static_cast<size_t>(material.kind)].count;
    entries.push_back(std::move(entry));
  }
  rebuildFilterMenu();
  rebuildList(true);
}

// takeItem hands each item back without deleting it, which leaves the deletion to the entries. The
// signals are blocked because taking out the current item makes a neighbour current and would
// announce it. Requests and sort caches go too, since they point at materials and entries that are
// dropped here.
void TirselMaterialBrowserWidget::clearItems() {
  listWidget->blockSignals(true);
  while (listWidget->count() > 0) listWidget->takeItem(0);
  listWidget->blockSignals(false);
  entryByMaterial.clear();
  entries.clear();
  listWidget->clear();
  thumbnailRequests.clear();
  for (MaterialKindFilter& kind : filters) kind.count = 0;
  sortedByName.clear();
  sortedByCreation.clear();
}

// Offers only the kinds that have materials at present. Actions and check boxes are made once and
// reused: they belong to the tool button, so clearing the menu does not delete them.
void TirselMaterialBrowserWidget::rebuildFilterMenu() {
  QMenu* menu = filterTool->menu();
  menu->clear();
  const auto present = [this](int first, int last) {
    for (int kind = first; kind <= last; ++kind)
      if (filters[static_cast<size_t>(kind)].count > 0) return true;
    return false;
  };
  const bool brdfs = present(0, kLastMaterialBrdfKind);
  const bool materials = present(kMaterialSeparatorKind + 1, kKindCount - 1);
  for (int kind = 0; kind < kKindCount; ++kind) {
    MaterialKindFilter& entry = filters[static_cast<size_t>(kind)];
    if (kind == kMaterialSeparatorKind) {
      // The separator needs kinds on both sides: with kinds 3 and 20 present it shows, with 20
      // alone it does not.
      if (!brdfs || !materials) continue;
      if (filterSeparator == nullptr) {
        filterSeparator = new QAction(filterTool);
        filterSeparator->setSeparator(true);
      }
      menu->addAction(filterSeparator);
      continue;
    }
    if (entry.count <= 0) continue;
    if (entry.action == nullptr) {
      entry.action = new QWidgetAction(filterTool);
      entry.checkBox = new QCheckBox;
      entry.checkBox->setToolTip(materialBrowserText("Ctrl-click to solo."));
      entry.action->setDefaultWidget(entry.checkBox);
      connect(entry.checkBox, &QCheckBox::toggled, this, [this, kind](bool ticked) {
        // Ctrl is read while the click is being handled, which is what tells a solo from a plain
        // tick.
        onFilterToggled(kind, ticked, QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
      });
    }
    entry.checkBox->setText(QString::fromLatin1(kldx::getMaterialKindName(kind)) +
                            QStringLiteral(" (%1)").arg(entry.count));
    // Setting the tick from code must not count as a click; with Ctrl held it would even start a
    // solo.
    entry.checkBox->blockSignals(true);
    entry.checkBox->setChecked(entry.enabled);
    entry.checkBox->blockSignals(false);
    menu->addAction(entry.action);
  }
}

// A Ctrl-click shows one kind alone, and a second one on the same kind restores the rest. With
// kinds 1 and 3 on and 2 off, Ctrl-click on 2 saves on, off, on and leaves only 2; the next brings
// back 1 and 3. Kinds without materials keep their state.
void TirselMaterialBrowserWidget::onFilterToggled(int kind, bool ticked, bool solo) {
  if (kind < 0 || kind >= kKindCount) return;
  if (!solo) {
    filters[static_cast<size_t>(kind)].enabled = ticked;
  } else {
    const bool restore = soloKind == kind;
    for (int other = 0; other < kKindCount; ++other) {
      MaterialKindFilter& entry = filters[static_cast<size_t>(other)];
      if (entry.count <= 0) continue;
      // `enabled` still holds the state before the click, as the check box has changed but the
      // filter has not.
      if (!restore) entry.savedEnabled = entry.enabled;
      entry.enabled = restore ? entry.savedEnabled : other == kind;
      // The box that was clicked is set as well: Ctrl-clicking a ticked kind unticks it, and the
      // solo ticks it again.
      if (entry.checkBox != nullptr) {
        entry.checkBox->blockSignals(true);
        entry.checkBox->setChecked(entry.enabled);
        entry.checkBox->blockSignals(false);
      }
    }
    soloKind = restore ? kNoSoloKind : kind;
  }
  rebuildList(true);
}

// Method 1 sorts by name, any other by creation. Each order is computed once and kept until
// clearItems drops it, so typing in the search field does not sort again.
std::vector<TirselMaterialBrowserWidget::MaterialEntry*>& TirselMaterialBrowserWidget::sortedEntries(int method) {
  const bool byName = method == 1;
  std::vector<MaterialEntry*>& cache = byName ? sortedByName : sortedByCreation;
  if (!cache.empty()) return cache;
  for (const std::unique_ptr<MaterialEntry>& entry : entries) cache.push_back(entry.get());
  if (byName) {
    // The names are converted once per entry, not in each comparison. Case is ignored, so brass,
    // Copper, Apple becomes Apple, brass, Copper; equal names keep the order of `entries`.
    std::vector<std::pair<QByteArray, MaterialEntry*>> keyed;
    for (MaterialEntry* entry : cache) keyed.emplace_back(entry->material.displayName().toUtf8(), entry);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return strcasecmp(a.first.constData(), b.first.constData()) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) cache[i] = keyed[i].second;
  } else {
    std::stable_sort(cache.begin(), cache.end(), [](const MaterialEntry* a, const MaterialEntry* b) {
      return a->material.creationIndex < b->material.creationIndex;
    });
  }
  return cache;
}

// Takes all items out and puts back those that pass, in sorted order. With resetForced, entries
// shown in spite of the filters lose that privilege; onGetFromSelected passes false to keep the
// one it has just forced.
void TirselMaterialBrowserWidget::rebuildList(bool resetForced) {
  QElapsedTimer timer;
  timer.start();
  // The pointer stays valid although the item leaves the list, because its entry owns it. That
  // lets the selection be put back below.
  QListWidgetItem* current = listWidget->currentItem();
  listWidget->blockSignals(true);
  while (listWidget->count() > 0) listWidget->takeItem(0);
  const QString text = search->text();
  const QIcon defaultIcon(QString::fromLatin1(kDefaultMaterialIcon));
  const SortChoice choice = sort->currentSort();
  const std::vector<MaterialEntry*>& order = sortedEntries(choice.method);
  const auto visit = [&](MaterialEntry* entry) {
    const int kind = entry->material.kind;
    if (kind < 0 || kind >= kKindCount) return;
    if (resetForced) entry->forceVisible = false;
    if (!filters[static_cast<size_t>(kind)].enabled && !entry->forceVisible) return;
    const QString name = entry->material.displayName();
    if (!text.isEmpty() && !entry->forceVisible) {
      // An item that exists is searched by the text it shows, otherwise the material's name is
      // used.
      const QString searched = entry->item ? entry->item->text() : name;
      if (!searched.contains(text, Qt::CaseInsensitive)) return;
    }
    // Items are made when a material is first shown and kept afterwards, so pictures stored in
    // them survive filtering and sorting.
    if (!entry->item) {
      entry->item = std::make_unique<QListWidgetItem>(defaultIcon, name);
      entry->item->setToolTip(name);
      // One stamp for each column count from 1 to 4; -1 lies below the generation and means that
      // no valid picture exists for it.
      for (int c = 1; c <= 4; ++c) entry->item->setData(kStampRole + c, qlonglong{-1});
      entry->item->setData(kMaterialRole, QVariant::fromValue(static_cast<void*>(entry->material.material)));
    }
    listWidget->addItem(entry->item.get());
  };
  // Walking the same cache backwards gives the descending order, so entries with equal keys are
  // reversed as well.
  if (choice.descending)
    std::for_each(order.rbegin(), order.rend(), visit);
  else
    std::for_each(order.begin(), order.end(), visit);
  const bool stillListed = current != nullptr && listWidget->row(current) >= 0;
  listWidget->setCurrentItem(stillListed ? current : nullptr);
  listWidget->blockSignals(false);
  // The blocked signals hid the change, so losing the selected material to a filter is announced
  // here. A selection that survives causes no signal.
  if (!stillListed && current != nullptr) {
    updateSelectionInfo();
    Q_EMIT currentMaterialChanged(nullptr);
  }
  listWidget->relayout();
  if (timer.elapsed() > 10)
    kldx::logDev("Recreating material list UI took %d ms.", static_cast<int>(timer.elapsed()));
}

// Assigning needs both a selected object and a selected material, the other two buttons just one
// of them. Each tooltip gains a line for what is missing.
void TirselMaterialBrowserWidget::updateSelectionInfo() {
  const bool hasCurrent = listWidget->currentItem() != nullptr;
  const QString noObject = QStringLiteral("\n") + materialBrowserText("No object is selected.");
  const QString noMaterial = QStringLiteral("\n") + materialBrowserText("No material is selected.");
  assign->setEnabled(hasSelection && hasCurrent);
  assign->setToolTip(assignTip + (hasSelection ? QString() : noObject) + (hasCurrent ? QString() : noMaterial));
  selectObjects->setEnabled(hasCurrent);
  selectObjects->setToolTip(selectObjectsTip + (hasCurrent ? QString() : noMaterial));
  getMaterial->setEnabled(hasSelection);
  getMaterial->setToolTip(getMaterialTip + (hasSelection ? QString() : noObject));
}

void TirselMaterialBrowserWidget::setObjectSelected(bool selected) {
  if (hasSelection == selected) return;
  hasSelection = selected;
  updateSelectionInfo();
}

kldx::Material* TirselMaterialBrowserWidget::materialOfItem(const QListWidgetItem* item) {
  return item != nullptr ? static_cast<kldx::Material*>(item->data(kMaterialRole).value<void*>()) : nullptr;
}

kldx::Material* TirselMaterialBrowserWidget::currentMaterial() const {
  return materialOfItem(listWidget->currentItem());
}

const TirselMaterialBrowserWidget::MaterialEntry* TirselMaterialBrowserWidget::entryOf(
    const kldx::Material* material) const {
  const auto found = entryByMaterial.find(material);
  return found != entryByMaterial.end() ? found->second : nullptr;
}

// Searches by address without touching the material, so a pointer that has gone stale is harmless
// here. Null is not a key, as fill skips it, and gives null back.
TirselMaterialBrowserWidget::MaterialEntry* TirselMaterialBrowserWidget::entryFor(const kldx::Material* material) {
  const auto found = entryByMaterial.find(material);
  return found != entryByMaterial.end() ? found->second : nullptr;
}

void TirselMaterialBrowserWidget::onSelectByMtl() {
  if (kldx::Material* material = currentMaterial()) host.onMaterialSelectBy(material);
}

void TirselMaterialBrowserWidget::onAssignMtlToSel(bool withChildren) {
  if (kldx::Material* material = currentMaterial()) host.onMaterialAssignToSelection(material, withChildren);
}

// Makes the selected object's material current, even if the filters or the search hide it. At most
// that one entry stays forced; earlier ones are released first. Without a listed material the
// selection is cleared.
void TirselMaterialBrowserWidget::onGetFromSelected() {
  kldx::Material* material = host.selectedObjectMaterial();
  bool cleared = false;
  for (const std::unique_ptr<MaterialEntry>& entry : entries) {
    if (entry->material.material != material && entry->forceVisible) {
      entry->forceVisible = false;
      cleared = true;
    }
  }
  MaterialEntry* entry = entryFor(material);
  if (entry == nullptr) {
    if (cleared) rebuildList(false);
    listWidget->setCurrentItem(nullptr);
    return;
  }
  if (!entry->item || listWidget->row(entry->item.get()) < 0) {
    // The flag has to be set before the rebuild, which then passes the entry by both filter and
    // search and makes its item if needed.
    entry->forceVisible = true;
    rebuildList(false);
  } else if (cleared) {
    rebuildList(false);
  }
  // An entry whose kind is out of range has no item even now; the null pointer then clears the
  // selection.
  listWidget->setCurrentItem(entry->item.get());
}

// Goes through the stored option, whose change comes back as applyColumns. When the value is
// already right, no change would be reported, so the layout is applied directly. Values are
// limited first: 0 becomes 1 and 7 becomes 4.
void TirselMaterialBrowserWidget::setColumns(int columns) {
  const int clamped = std::clamp(columns, 1, 4);
  if (options.num_columns->value().asInt() != clamped)
    options.num_columns->setValue(kldx::Variant(int32_t{clamped}));
  else
    applyColumns(clamped);
}

void TirselMaterialBrowserWidget::applyColumns(int columns) {
  // Limited again, because the option can also change without setColumns, and the action index
  // below must stay within 0 to 3.
  columnCount = std::clamp(columns, 1, 4);
  listWidget->setColumns(columnCount);
  listWidget->relayout();
  columnsTool->setDefaultAction(columnActions[static_cast<size_t>(columnCount - 1)]);
  update();
}

// Queues a picture unless the one kept for this column count is current and has the right size.
// Pictures are stored per column count, so switching back to an earlier layout can reuse them.
void TirselMaterialBrowserWidget::requestThumbnail(const QModelIndex& index, QSize size, int columns) {
  QListWidgetItem* item = listWidget->item(index.row());
  kldx::Material* material = materialOfItem(item);
  if (material == nullptr || columns < 1 || columns > 4) return;
  const QPixmap picture = item->data(kPixmapRole + columns).value<QPixmap>();
  if (item->data(kStampRole + columns).toLongLong() >= thumbnailGeneration && !picture.isNull() &&
      picture.size() == size)
    return;
  const auto queued = std::find_if(thumbnailRequests.begin(), thumbnailRequests.end(),
                                   [material](const ThumbnailRequest& request) { return request.material == material; });
  // One request per material: a newer one replaces the older with its size and columns. It goes to
  // the end, which renderNextThumbnail serves first.
  if (queued != thumbnailRequests.end()) thumbnailRequests.erase(queued);
  thumbnailRequests.push_back({material, size, columns});
}

// One counter for all materials is compared first, so a call without any edit costs almost
// nothing. Only when it has moved is each material's revision checked against the one its picture
// was made from.
void TirselMaterialBrowserWidget::staleChangedMaterials() {
  const uint64_t changes = host.materialLookChanges();
  if (changes == checkedLookChanges) return;
  checkedLookChanges = changes;
  bool stale = false;
  for (const std::unique_ptr<MaterialEntry>& entry : entries) {
    if (!entry->item) continue;
    const QVariant drawn = entry->item->data(kRevisionRole);
    // Without a stored revision there is no finished render to make stale, or it has been marked
    // already.
    if (!drawn.isValid() || drawn.toUInt() == host.materialRevision(entry->material.material)) continue;
    // The old picture shows until the new one is made.
    for (int c = 1; c <= 4; ++c) entry->item->setData(kStampRole + c, qlonglong{-1});
    entry->item->setData(kRevisionRole, QVariant());
    stale = true;
  }
  if (stale) listWidget->viewport()->update();
}

// Makes at most one picture per call, so the caller can return to its event loop in between. True
// means a render was tried, even if it gave no image; false means nothing was done or the request
// was dropped. Nothing is rendered while the browser is hidden, and the queue is kept.
bool TirselMaterialBrowserWidget::renderNextThumbnail() {
  staleChangedMaterials();
  if (!isVisible() || thumbnailRequests.empty()) return false;
  const ThumbnailRequest request = thumbnailRequests.back();
  thumbnailRequests.pop_back();
  // The material may have left the list since it was queued, so it is looked up before anything
  // uses it.
  MaterialEntry* entry = entryFor(request.material);
  if (entry == nullptr || !entry->item) return false;
  // The first picture loads the preview scene, with its messages.
  if (!previewSceneLoaded) {
    // The scene comes before the rows: its load can only fill combos and lights that exist, so
    // fillSettingsRows follows and fills them from the loaded scene.
    reloadThumbnailScene();
    fillSettingsRows();
  }
  QElapsedTimer timer;
  timer.start();
  // A change made while it renders makes it stale again.
  const uint32_t revision = host.materialRevision(request.material);
  // Tells onPropertyChanged to ignore option changes made by the render itself, which would
  // otherwise make every picture stale as soon as it is done.
  renderingThumbnail = true;
  const QImage image =
      host.renderMaterialThumbnail(request.material, {request.size, options.num_samples->value().asInt(),
                                                      options.denoise_only_last_frame->value().asBool()});
  renderingThumbnail = false;
  // Tried again here, since the host may have the preview options only after a render.
  fillSettingsRows();
  QListWidgetItem& item = *entry->item;
  if (!image.isNull()) {
    const QPixmap picture = QPixmap::fromImage(image);
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    // The same picture is given for the selected state, because Qt would otherwise tint a selected
    // item's icon and falsify the material's colours.
    icon.addPixmap(picture, QIcon::Selected);
    item.setIcon(icon);
    item.setData(kPixmapRole + request.columns, picture);
  }
  // Stamped also without a picture: an older one of that size now counts.
  item.setData(kStampRole + request.columns, qlonglong{thumbnailGeneration});
  item.setData(kRevisionRole, revision);
  kldx::logInfo("Rendering thumbnail for material '%s' with resolution %dx%d took %d ms.",
                entry->material.displayName().toUtf8().constData(), request.size.width(), request.size.height(),
                static_cast<int>(timer.elapsed()));
  return true;
}

// Makes all pictures stale at once without visiting the items: a stamp of 4 is current at
// generation 4 and too old at 5. The old pictures stay in the items until new ones replace them.
void TirselMaterialBrowserWidget::invalidateThumbnails() {
  ++thumbnailGeneration;
  listWidget->viewport()->update();
  update();
}
