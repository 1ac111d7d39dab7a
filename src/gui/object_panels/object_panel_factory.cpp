/*
 * Chooses the panel class for a scene object by trying its dynamic type against one class after
 * another, with a comparison of its kind as the last resort. The first match wins, so a class
 * derived from another one tested here would have to come before its base.
 */
#include "gui/object_panels/object_panel_factory.h"

#include "gui/object_panels/camera_widget.h"
#include "gui/object_panels/clipper_widget.h"
#include "gui/object_panels/decal_widget.h"
#include "gui/object_panels/fur_widget.h"
#include "gui/object_panels/multimatte_widget.h"
#include "gui/object_panels/scatter_widget.h"
#include "gui/object_panels/water_surface_widget.h"
#include "kldx/objects/cameras/camera.h"
#include "kldx/objects/cameras/clipper.h"
#include "kldx/objects/decal.h"
#include "kldx/objects/fur.h"
#include "kldx/objects/multimatte.h"
#include "kldx/objects/water_surface.h"

namespace {

// Has to equal what kind() returns for a scatter object, as no cast backs it up.
constexpr int kScatterKind = 2;

}  // namespace

QWidget* makeObjectPanel(kldx::MovableObject& object, const ObjectPanelServices& services, QWidget& parent) {
  // The panels dereference the links manager while they are being built, so without one no object
  // gets a panel.
  if (services.links == nullptr) return nullptr;
  if (auto* fur = dynamic_cast<kldx::KeloFurEx*>(&object)) return new TirselKeloFurWidget(&parent, services, *fur);
  if (auto* matte = dynamic_cast<kldx::MultiMatteEx*>(&object))
    return new TirselMultiMatteWidget(&parent, services, *matte);
  if (auto* decal = dynamic_cast<kldx::DecalEx*>(&object)) return new TirselDecalWidget(&parent, services, *decal);
  if (auto* camera = dynamic_cast<kldx::CameraEx*>(&object))
    return new TirselPropertyCameraWidget(&parent, services, *camera, camera->props);
  if (auto* clipper = dynamic_cast<kldx::ClipperEx*>(&object))
    return new TirselClipperWidget(&parent, services, *clipper);
  if (auto* water = dynamic_cast<kldx::WaterSurfaceEx*>(&object))
    return new TirselWaterSurfaceWidget(&parent, services, *water);
  // The scatter object's class lies in the scatter library: its kind and
  // its property keys say enough.
  if (object.kind() == kScatterKind) return new TirselMorvoScatterWidget(&parent, services, object);
  return nullptr;
}
