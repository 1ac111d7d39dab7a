// The scene's lights as the window's light lister shows and edits them.

#include <QElapsedTimer>

#include <algorithm>
#include <optional>

#include "app/app_editing_session.h"
#include "app/core_viewport_rendering.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_light_set.h"
#include "kldx/scene/scene_rendering.h"
#include "undo/property_change_actions.h"

namespace {

// The renderer's own light set; null without a loaded scene of the core.
kldx::SceneLightSet* listedLightSet(ViewportRendering* renderer) {
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
  auto* adapter = core ? dynamic_cast<kldx::SceneRenderingAdapter*>(core->core().scene.get()) : nullptr;
  return adapter ? adapter->scene().ownLights() : nullptr;
}

// The lights of the table that sit on a node of the scene, in slot order.
template <typename Visit>
void visitListedLights(kldx::SceneLightSet& lights, Visit visit) {
  for (int index = 0; index < lights.table().count(); ++index) {
    kldx::LightEx* light = lights.table().lightAt(index);
    if (light && !light->released && light->id() >= 0) visit(*light);
  }
}

float listedColorChannel(double channel) { return static_cast<float>(std::clamp(channel, 0.0, 1.0)); }

// The lister's value as a value of the property's own type; none for a
// value that does not convert.
std::optional<kldx::Variant> listedLightValue(const kldx::Variant& current, const QVariant& value) {
  kldx::Variant converted = current;
  switch (current.type()) {
    case kldx::Variant::Type::Bool:
      converted.asBool() = value.toBool();
      return converted;
    case kldx::Variant::Type::Float:
      converted.setFloat(value.toFloat());
      return converted;
    case kldx::Variant::Type::Double:
      converted.asDouble() = value.toDouble();
      return converted;
    case kldx::Variant::Type::Color: {
      const QColor color = value.value<QColor>();
      if (!color.isValid()) return std::nullopt;
      converted.asColor() = {listedColorChannel(color.redF()), listedColorChannel(color.greenF()),
                             listedColorChannel(color.blueF())};
      return converted;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<ListedSceneLight> TirselApp::sceneLights() const {
  std::vector<ListedSceneLight> listed;
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  if (!lights) return listed;
  const kldx::LightEx* sun = lights->table().sunLight();
  visitListedLights(*lights, [&listed, sun](kldx::LightEx& light) {
    ListedSceneLight entry;
    entry.id = light.id();
    entry.name = QString::fromUtf8(light.name.ptr());
    entry.type = light.type ? light.type->value().asInt() : 0;
    entry.disc = light.is_disc && light.is_disc->value().asBool();
    entry.sun = &light == sun;
    entry.enabled = !light.enabled || light.enabled->value().asBool();
    if (light.color && light.color->value().type() == kldx::Variant::Type::Color) {
      const KUtils::Color& color = light.color->value().asColor();
      entry.color = QColor::fromRgbF(listedColorChannel(color.r), listedColorChannel(color.g), listedColorChannel(color.b));
    }
    if (light.intensity) {
      const kldx::Variant& intensity = light.intensity->value();
      entry.intensity = intensity.type() == kldx::Variant::Type::Double ? intensity.asDouble() : intensity.asFloat();
    }
    listed.push_back(std::move(entry));
  });
  return listed;
}

std::vector<std::vector<int32_t>> TirselApp::instancedLightGroups() const {
  std::vector<std::vector<int32_t>> groups;
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  if (!lights) return groups;
  for (const std::vector<uint32_t>& group : lights->table().groups().groups())
    groups.emplace_back(group.begin(), group.end());
  return groups;
}

void TirselApp::changeLightsWithUndo(const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value) {
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  AppEditingSession* session = editing();
  if (!lights || !session) return;
  SceneStatesModel& model = session->sceneStatesModel();
  auto change = std::make_unique<CorePropsChangeAction>(model);
  visitListedLights(*lights, [&](kldx::LightEx& light) {
    if (std::find(ids.begin(), ids.end(), light.id()) == ids.end()) return;
    kldx::Property* property = light.properties()->find(key.constData());
    const std::optional<kldx::Variant> wanted = property ? listedLightValue(property->value(), value) : std::nullopt;
    if (!wanted || *wanted == property->value()) return;
    change->addChange(property, property->value(), *wanted, model.subStatesManager().kindOfProperty(*property));
  });
  if (change->changes().count() == 0) return;
  change->updateName();
  change->redo();
  undo.add(std::move(change));
  model.refreshUi();
}

std::vector<int32_t> TirselApp::selectedObjectIds() const {
  return editSession ? editSession->objects().selectedObjects() : std::vector<int32_t>{};
}

void TirselApp::rebuildLightsUI() {
  if (!mainWindow) return;
  QElapsedTimer clock;
  clock.start();
  mainWindow->rebuildLightsPanel();
  kldx::logInfo("Creating lights' UI took %.2f seconds.", static_cast<double>(clock.elapsed()) / 1000.0);
}
