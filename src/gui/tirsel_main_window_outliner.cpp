// The scene outliner of the Objects page and the window's calls that keep
// it and the light rows in step with the scene.

#include <QBoxLayout>
#include <QMessageBox>

#include "gui/light_lister.h"
#include "gui/scene_outliner.h"
#include "gui/tirsel_main_window.h"
#include "gui/window_host.h"

void TirselMainWindow::connectOutliner() {
  TirselSceneOutlinerWidget::Hooks hooks;
  hooks.createObject = [this](int kind, const NewLightRequest& light) { host.onObjectsNew(kind, light); };
  // Only an explicit Yes confirms; No or any other result refuses the deletion.
  hooks.confirmDelete = [this] {
    return ask(QMessageBox::Question, TirselSceneOutlinerWidget::tr("Confirm delete"),
               TirselSceneOutlinerWidget::tr("This action is irreversible (no undo). Continue?"),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  hooks.showInfo = [this](const QString& title, const QString& text) {
    ask(QMessageBox::Information, title, text, QMessageBox::Ok);
  };
  hooks.selectionAvailable = [this](bool available) { onSelectionAvailable(available); };
  QWidget* page = panelParts.objectsPage;
  outliner = new TirselSceneOutlinerWidget(host, std::move(hooks), page);
  // The outliner is placed first, with stretch 1, only if the page has a box layout. A missing
  // page, a missing layout or another layout type yields null and skips the insertion.
  if (auto* column = page != nullptr ? qobject_cast<QBoxLayout*>(page->layout()) : nullptr)
    column->insertWidget(0, outliner, 1);
}

// This and the calls below use the outliner directly, so connectOutliner must have run.
void TirselMainWindow::updateObjectTree(int32_t objectId) { outliner->updateObjectTree(objectId); }

void TirselMainWindow::updateObjectParent(int32_t uid, bool setAsCurrent) {
  outliner->updateObjectParent(uid, setAsCurrent);
}

void TirselMainWindow::showObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  outliner->showObjectsVisible(ids, visible);
}

void TirselMainWindow::removeObjectRows(const std::vector<int32_t>& ids) { outliner->removeObjectRows(ids); }

void TirselMainWindow::setLockedObject(int32_t objectId) { outliner->setLockedObject(objectId); }

void TirselMainWindow::updateObjectName(int32_t uid) {
  // The outliner is handed the host's name for the object, while the lister gets only the id.
  outliner->updateObjectName(uid, host.outlinedName(uid));
  lights->updateLightName(uid);
}

void TirselMainWindow::updateObjectSelection(const std::vector<int32_t>& selected,
                                             const std::vector<int32_t>& deselected) {
  // Mind the order: the lister takes selected ids first, selectObjects deselected ids first, and
  // swapped vectors would still compile. Unless selectObjects returns 2, availability follows the
  // host's whole selection, so deselecting one of three objects still reports true.
  lights->updateLightSelection(selected, deselected);
  // The outliner reports its own changes as it makes them.
  if (outliner->selectObjects(deselected, selected) != 2) onSelectionAvailable(!host.selectedObjectIds().empty());
}
