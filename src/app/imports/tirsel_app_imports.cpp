// What of imports and drags stays the application's: the import entry of
// the window, the end of a drag, which reaches the loaded scene's edit
// session only when it exists, and the URL opener.

#include <QDesktopServices>

#include <utility>

#include "app/editing/app_editing_session.h"
#include "app/editing/materials/material_commands.h"
#include "app/tirsel_app.h"
#include "gui/main_window/tirsel_main_window.h"

void TirselApp::onFileImport(const std::string& path, Qt::KeyboardModifiers modifiers, bool dragDrop,
                             const int* importPartsFlags) {
  appImports->files().importFile(QString::fromStdString(path), modifiers, dragDrop, importPartsFlags);
}

void TirselApp::endDrag(bool apply) {
  appImports->files().endViewportDrag();
  if (AppEditingSession* session = editSession.get(); session && session->materialCommands().dragAssignmentActive()) {
    session->materialCommands().endDragAssignment(apply);
    if (mainWindow) mainWindow->showStatusMessage(QString(), 0);
  }
}

bool TirselApp::openInBrowser(const QUrl& address) {
  const UrlOpener& open = openUrl ? openUrl : UrlOpener(&QDesktopServices::openUrl);
  return open(address);
}

void TirselApp::refreshObjectTree(int32_t object, bool markFirst, bool markChanged) {
  appImports->refreshObjectTree(object, markFirst, markChanged);
}

void TirselApp::setMaterialDragSource(std::function<kldx::Material*()> source) {
  appImports->setMaterialDragSource(std::move(source));
}

bool TirselApp::beginAmbrelMaterialDrag(const AmbrelImportUserParameters& package) {
  return appImports->beginAmbrelMaterialDrag(package);
}

void TirselApp::onImportAmbrelPackage(const QList<AmbrelImportUserParameters>& packages) {
  appAssetLibrary->imports().onImportAmbrelPackage(packages);
}
