#include "app/imports/tirsel_drop_target.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <utility>

#include "app/imports/asset_library_import.h"
#include "app/imports/scene_import.h"

namespace {

constexpr Qt::KeyboardModifiers kImportKeys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

void answer(QDropEvent& event, int effect) {
  if (effect == TirselDropTarget::EffectNone) {
    event.setDropAction(Qt::IgnoreAction);
    event.ignore();
    return;
  }
  event.setDropAction(effect == TirselDropTarget::EffectLink ? Qt::LinkAction : Qt::CopyAction);
  event.accept();
}

}  // namespace

TirselDropTarget::TirselDropTarget(FileImport& imports_, Surface surface_, PointerFollowing follow_,
                                   AmbrelImport* assets_, DropTargetHost* host_)
    : imports(imports_), surface(surface_), follow(std::move(follow_)), assets(assets_), host(host_) {}

TirselDropTarget::DragContents TirselDropTarget::contents(const QMimeData* data) const {
  DragContents found;
  if (!data) return found;
  if (surface == Surface::MainWindow && data->hasText()) found.text = data->text();
  if (!data->hasUrls()) return found;
  const QList<QUrl> urls = data->urls();
  if (surface == Surface::HomeWindow && urls.size() != 1) return found;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) {
      found.filePath = url.toLocalFile();
      break;
    }
  return found;
}

bool TirselDropTarget::carriesAssets() const {
  return assets && surface == Surface::MainWindow && isAmbrelAssetDragData(text);
}

bool TirselDropTarget::decide() {
  if (carriesAssets()) {
    imports.setPlacementTransform({KUtils::Matrix::identity(), {}});
    QList<AmbrelImportUserParameters> packages;
    // The client is asked only about a package the drag names.
    if (!parseAmbrelDragData(text, packages) || packages.isEmpty()) return false;
    const int kind = assets->ambrelPackageKind(packages.front().id);
    if (kind == FileImport::DragMaterial && packages.size() == 1 && host) {
      singleMaterial = true;
      return host->beginAmbrelMaterialDrag(packages.front());
    }
    imports.beginViewportDrag(kind);
    return true;
  }
  if (!filePath.isEmpty()) {
    if (imports.acceptsDroppedFile(filePath, surface == Surface::MainWindow)) return true;
    // The main window takes a file of a kind nothing imports too: its drop
    // says why, as File > Import does.
    return surface == Surface::MainWindow;
  }
  if (text == QLatin1String(kMaterialDragText) && host && surface == Surface::MainWindow) {
    kldx::Material* const material = host->draggedBrowserMaterial();
    if (!material) return false;
    host->beginMaterialAssignDrag(material);
    return true;
  }
  return false;
}

int TirselDropTarget::effect() const {
  if (!accepted) return EffectNone;
  return text == QLatin1String(kMaterialDragText) ? EffectLink : EffectCopy;
}

int TirselDropTarget::enter(const DragContents& dragged) {
  lastPosition = {-10000, -10000};
  lastKeys.reset();
  text = dragged.text;
  filePath = dragged.filePath;
  singleMaterial = false;
  accepted = decide();
  return effect();
}

int TirselDropTarget::over(QPoint position, Qt::KeyboardModifiers keys) {
  if ((position != lastPosition || keys != lastKeys) && follow) follow(position, keys);
  lastPosition = position;
  lastKeys = keys;
  return effect();
}

void TirselDropTarget::endDrag(bool apply) {
  if (host)
    host->endDrag(apply);
  else
    imports.endViewportDrag();
}

void TirselDropTarget::leave() { endDrag(false); }

int TirselDropTarget::drop(Qt::KeyboardModifiers keys) {
  if (!accepted) return EffectNone;
  accepted = false;
  if (carriesAssets()) {
    QList<AmbrelImportUserParameters> packages;
    if (!singleMaterial && parseAmbrelDragData(text, packages)) assets->importAmbrelPackages(packages, imports.placementTransform(), true);
    endDrag(true);
  } else if (!filePath.isEmpty()) {
    endDrag(true);
    imports.importFile(filePath, keys & kImportKeys, true, nullptr);
  } else {
    // The material assignment previewed under the cursor is kept.
    endDrag(true);
  }
  return EffectCopy;
}

void TirselDropTarget::dragEnter(QDragEnterEvent& event) { answer(event, enter(contents(event.mimeData()))); }

void TirselDropTarget::dragMove(QDragMoveEvent& event) {
  answer(event, over(event.position().toPoint(), event.modifiers()));
}

void TirselDropTarget::drop(QDropEvent& event) {
  // The source is answered with the action the drag was offered.
  const int offered = effect();
  answer(event, drop(event.modifiers()) == EffectNone ? EffectNone : offered);
}
