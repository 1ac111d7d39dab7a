// The application's material members, carried out by its AppMaterials.

#include "app/editing/materials/app_materials.h"
#include "app/tirsel_app.h"

// Lends the pointer without ownership, and gives null while no AppMaterials is held. The
// forwarding members below dereference it without a check, so they may be called only once it has
// been made.
MaterialBrowsing* TirselApp::materialBrowsing() { return appMaterials.get(); }

void TirselApp::onMaterialSelectBy(kldx::Material* material) { appMaterials->onMaterialSelectBy(material); }

void TirselApp::onMaterialAssignToSelection(kldx::Material* material, bool withChildren) {
  appMaterials->onMaterialAssignToSelection(material, withChildren);
}

void TirselApp::showDuplicateMaterialNameWarning() { appMaterials->showDuplicateMaterialNameWarning(); }

void TirselApp::onMaterialDeleteUnusedAmbrel() { appMaterials->onMaterialDeleteUnusedAmbrel(); }

void TirselApp::updateMaterialBrowser() { appMaterials->updateMaterialBrowser(); }
