// The application's outliner members, carried out by its AppOutliner.

#include "app/scene/app_outliner.h"
#include "app/tirsel_app.h"

std::vector<OutlinedObject> TirselApp::outlinedObjects() const { return appOutliner->outlinedObjects(); }

std::optional<OutlinedObject> TirselApp::outlinedObject(int32_t id) const { return appOutliner->outlinedObject(id); }

int32_t TirselApp::outlinedParent(int32_t id) const { return appOutliner->outlinedParent(id); }

QString TirselApp::outlinedName(int32_t id) const { return appOutliner->outlinedName(id); }

std::vector<int32_t> TirselApp::selectedObjectIds() const { return appOutliner->selectedObjectIds(); }

void TirselApp::changeObjectSelection(const std::vector<int32_t>& deselected, const std::vector<int32_t>& selected) {
  appOutliner->changeObjectSelection(deselected, selected);
}

void TirselApp::setObjectsVisible(const std::vector<int32_t>& ids, bool visible) {
  appOutliner->setObjectsVisible(ids, visible);
}

void TirselApp::onObjectRename(int32_t id, const QString& name) { appOutliner->onObjectRename(id, name); }

bool TirselApp::objectHasClones(int32_t id, bool withChildren) const {
  return appOutliner->objectHasClones(id, withChildren);
}

bool TirselApp::temporaryObject(int32_t id) const { return appOutliner->temporaryObject(id); }

void TirselApp::onObjectsDelete(int32_t id, bool withChildren, bool isUserAction) {
  appOutliner->onObjectsDelete(id, withChildren, isUserAction);
}
