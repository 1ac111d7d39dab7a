// The application's outliner members, carried out by its AppOutliner.

#include "app/scene/app_outliner.h"
#include "app/tirsel_app.h"

// As with the other members here, appOutliner must already exist, since the call goes through it
// unchecked.
std::vector<OutlinedObject> TirselApp::outlinedObjects() const { return appOutliner->outlinedObjects(); }

int32_t TirselApp::outlinedParent(int32_t id) const { return appOutliner->outlinedParent(id); }

QString TirselApp::outlinedName(int32_t id) const { return appOutliner->outlinedName(id); }

std::vector<int32_t> TirselApp::selectedObjectIds() const { return appOutliner->selectedObjectIds(); }

void TirselApp::onObjectRename(int32_t id, const QString& name) { appOutliner->onObjectRename(id, name); }

bool TirselApp::objectHasClones(int32_t id, bool withChildren) const {
  return appOutliner->objectHasClones(id, withChildren);
}

// Asks no question and looks for no clones at this level: the id and both flags go on unchanged,
// so a caller that cares can ask objectHasClones first.
void TirselApp::onObjectsDelete(int32_t id, bool withChildren, bool isUserAction) {
  appOutliner->onObjectsDelete(id, withChildren, isUserAction);
}
