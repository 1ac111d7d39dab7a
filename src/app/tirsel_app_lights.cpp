// The scene's lights as the window's light lister shows and edits them.

#include <QDate>
#include <QElapsedTimer>
#include <QPointF>
#include <QTime>

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/app_editing_session.h"
#include "app/core_viewport_rendering.h"
#include "app/photometric_file_check.h"
#include "app/remote_update_value.h"
#include "app/tirsel_app.h"
#include "gui/tirsel_main_window.h"
#include "gui/unit_suffix.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/lights/light_ex.h"
#include "kldx/render_log.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/scene_light_set.h"
#include "kldx/scene/scene_rendering.h"
#include "props/kldx_property_desc.h"
#include "props/scene_props.h"
#include "undo/property_change_actions.h"

namespace {

// The renderer's loaded scene and its own light set; null without a
// loaded scene of the core.
kldx::Scene* listedScene(ViewportRendering* renderer) {
  // A null renderer, or one of another kind, makes the casts yield null, so callers pass
  // renderer.get() unchecked and test just the result. The pointer is borrowed from the renderer's
  // core.
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer);
  auto* adapter = core ? dynamic_cast<kldx::SceneRenderingAdapter*>(core->core().scene.get()) : nullptr;
  return adapter ? &adapter->scene() : nullptr;
}
kldx::SceneLightSet* listedLightSet(ViewportRendering* renderer) {
  kldx::Scene* scene = listedScene(renderer);
  return scene ? scene->ownLights() : nullptr;
}

// The lights of the table that sit on a node of the scene, in slot order.
template <typename Visit>
void visitListedLights(kldx::SceneLightSet& lights, Visit visit) {
  // Slots can be empty, and a light can be released or carry a negative id. Rows, edits and
  // single-light lookups all go through this filter, so a light that is not listed cannot be
  // edited from here either.
  for (int index = 0; index < lights.table().count(); ++index) {
    kldx::LightEx* light = lights.table().lightAt(index);
    if (light && !light->released && light->id() >= 0) visit(*light);
  }
}

// Colours pass through this both ways: a channel of 2.5 shows as 1, and an edited colour comes
// back with channels of 1 at most.
float listedColorChannel(double channel) { return static_cast<float>(std::clamp(channel, 0.0, 1.0)); }

// The listed light of object id `id`; null for none.
kldx::LightEx* listedLight(kldx::SceneLightSet& lights, int32_t id) {
  kldx::LightEx* found = nullptr;
  // The walk cannot stop early, so the `!found` test is what keeps the first match: if two slots
  // shared an id, the lower slot would win.
  visitListedLights(lights, [&found, id](kldx::LightEx& light) {
    if (!found && light.id() == id) found = &light;
  });
  return found;
}

// A row's value as a value of the property's own type, before the
// property's own conversion from the units the row shows; none for a value
// that does not convert.
std::optional<kldx::Variant> listedRowValue(const kldx::Variant& current, const QVariant& value) {
  // Starting from a copy keeps the type of `current`, and the cases below overwrite just its
  // content. The caller passes the value after toUI, so the switch follows the type the row shows,
  // not necessarily the stored one.
  kldx::Variant converted = current;
  switch (current.type()) {
    case kldx::Variant::Type::Color: {
      const QColor color = value.value<QColor>();
      if (!color.isValid()) return std::nullopt;
      converted.asColor() = {listedColorChannel(color.redF()), listedColorChannel(color.greenF()),
                             listedColorChannel(color.blueF())};
      return converted;
    }
    case kldx::Variant::Type::Date: {
      const QDate day = value.toDate();
      if (!day.isValid()) return std::nullopt;
      // The braces are filled by position, day first: 24 June 2021 goes in as 24, 6, 2021. QDate's
      // constructor in listedPropertyView takes the opposite order, year first.
      converted.asDate() = {day.day(), day.month(), day.year()};
      return converted;
    }
    case kldx::Variant::Type::Time: {
      const QTime time = value.toTime();
      if (!time.isValid()) return std::nullopt;
      converted.asTime() = {time.hour(), time.minute(), time.second()};
      return converted;
    }
    case kldx::Variant::Type::GeoCoords: {
      // The type is tested up front because toPointF answers a value of another type with (0, 0),
      // which would pass for a real place.
      if (value.typeId() != QMetaType::QPointF) return std::nullopt;
      const QPointF place = value.toPointF();
      converted.asGeoCoords() = {static_cast<float>(place.x()), static_cast<float>(place.y())};
      return converted;
    }
    default:
      return qVariantToVariant(current, value);
  }
}

// Types other than these three give none, which listedRange and the step reading take as "not
// set". A Bool is not counted as a number.
std::optional<double> listedNumber(const kldx::Variant& value) {
  switch (value.type()) {
    case kldx::Variant::Type::Int: return value.asInt();
    case kldx::Variant::Type::Float: return value.asFloat();
    case kldx::Variant::Type::Double: return value.asDouble();
    default: return std::nullopt;
  }
}

QString listedText(const KUtils::CharString& text) { return QString::fromUtf8(text.ptr()); }

// The number range a row keeps to: the values the property takes, else its
// slider's, else none.
std::pair<double, double> listedRange(const kldx::PropertyDesc& desc, double lowest, double highest) {
  // A range counts only when both its ends are numbers, and ends are never mixed between ranges.
  // With a hard range of 0 to nothing and a soft range of 0 to 100, the row gets 0 to 100; with a
  // hard range of 0 to 500, the soft one is not looked at.
  for (const kldx::VariantPair* range : {&desc.hardRange, &desc.softRange}) {
    const std::optional<double> low = listedNumber(range->first);
    const std::optional<double> high = listedNumber(range->second);
    if (low && high) return {*low, *high};
  }
  return {lowest, highest};
}

// The row's view of a property, in the units the row shows; `sceneUnit` is
// the suffix of lengths in scene units.
std::optional<LightPropertyView> listedPropertyView(const kldx::Property& property, const QString& sceneUnit) {
  const kldx::PropertyDesc& desc = property.desc();
  // The row's kind follows the type of this converted value. The range and step further down are
  // taken from the description as they stand, without passing through toUI.
  const kldx::Variant value = desc.toUI ? desc.toUI(property.value()) : property.value();
  const int mode = property.displayMode();
  LightPropertyView view;
  view.label = listedText(desc.labelForMode(mode));
  if (view.label.isEmpty()) view.label = listedText(kldx::PropertyDescriptionsManager::labelFromKey(desc.key.ptr()));
  view.toolTip = listedText(desc.helpTextForMode(mode));
  view.active = (property.flags() & kldx::Property::Active) != 0;
  // Mode 0 and modes past the end of modeTexts use the property's general suffix. With three mode
  // texts, modes 1 and 2 take their own suffix, while mode 3 falls back.
  const KUtils::CharString& modeSuffix =
      mode > 0 && mode < desc.modeTexts.count() ? desc.modeTexts[mode].unitSuffix : desc.unitSuffix;
  view.suffix = desc.sceneLength ? sceneUnit : listedText(modeSuffix);
  switch (value.type()) {
    case kldx::Variant::Type::Bool:
      view.kind = LightPropertyKind::Toggle;
      view.value = value.asBool();
      break;
    case kldx::Variant::Type::Int:
      view.value = value.asInt();
      // Enum items turn a whole number into a choice. Each choice carries the item's own value,
      // not its position, so with item values 0, 2 and 5 a view value of 5 means the third item.
      if (desc.enumItems.count() > 0) {
        view.kind = LightPropertyKind::Choice;
        for (int index = 0; index < desc.enumItems.count(); ++index)
          view.choices.emplace_back(listedText(desc.enumItems[index].label), desc.enumItems[index].value);
      } else {
        view.kind = LightPropertyKind::Whole;
        std::tie(view.minimum, view.maximum) =
            listedRange(desc, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      }
      break;
    case kldx::Variant::Type::Float:
    case kldx::Variant::Type::Double: {
      view.kind = LightPropertyKind::Number;
      // The optional is always filled here, since both case labels are types listedNumber
      // converts.
      view.value = *listedNumber(value);
      // The float limit also bounds Double properties. The lower bound is its negative because
      // numeric_limits<float>::min() is the smallest positive normal number, not the lowest one.
      constexpr double kLargest = std::numeric_limits<float>::max();
      std::tie(view.minimum, view.maximum) = listedRange(desc, -kLargest, kLargest);
      // A step that is missing, zero or negative leaves the view's default in place, and so does a
      // decimals count of zero below.
      if (const std::optional<double> step = listedNumber(desc.step); step && *step > 0.0) view.step = *step;
      if (desc.decimals > 0) view.decimals = desc.decimals;
      view.wraps = desc.wraps;
      break;
    }
    case kldx::Variant::Type::Color: {
      view.kind = LightPropertyKind::Colour;
      const KUtils::Color& color = value.asColor();
      view.value = QColor::fromRgbF(listedColorChannel(color.r), listedColorChannel(color.g), listedColorChannel(color.b));
      break;
    }
    case kldx::Variant::Type::String:
      view.value = listedText(value.asString());
      // Either a filter or a dialog caption is enough to make the text a file path.
      if (desc.fileFilters.count() > 0 || desc.fileDialogCaption.length() > 0) {
        view.kind = LightPropertyKind::FilePath;
        view.dialogCaption = listedText(desc.fileDialogCaption);
        view.dialogFilter = listedText(desc.fileDialogFilter);
        view.noFileText = listedText(desc.noFileText);
      } else {
        view.kind = LightPropertyKind::Text;
      }
      break;
    case kldx::Variant::Type::Date:
      view.kind = LightPropertyKind::Day;
      view.value = QDate(value.asDate().year, value.asDate().month, value.asDate().day);
      break;
    case kldx::Variant::Type::Time:
      view.kind = LightPropertyKind::ClockTime;
      view.value = QTime(value.asTime().hours, value.asTime().minutes, value.asTime().seconds);
      break;
    case kldx::Variant::Type::GeoCoords:
      view.kind = LightPropertyKind::Location;
      view.value = QPointF(value.asGeoCoords().first, value.asGeoCoords().second);
      break;
    default:
      // A type without a row kind gives no view, which callers of lightProperty cannot tell from a
      // missing light or property.
      return std::nullopt;
  }
  return view;
}

}  // namespace

std::vector<ListedSceneLight> TirselApp::sceneLights() const {
  std::vector<ListedSceneLight> listed;
  kldx::Scene* scene = listedScene(renderer.get());
  kldx::SceneLightSet* lights = scene ? scene->ownLights() : nullptr;
  if (!lights) return listed;
  // The sun is recognised by address in the loop, so a null here simply marks no entry as the sun.
  const kldx::LightEx* sun = lights->table().sunLight();
  const kldx::TransformTree& tree = scene->transformTree();
  visitListedLights(*lights, [&listed, sun, &tree](kldx::LightEx& light) {
    ListedSceneLight entry;
    entry.id = light.id();
    // The name of the light's node, which a rename changes.
    entry.name = QString::fromUtf8(tree.getName(light.id()).ptr());
    if (entry.name.isEmpty()) entry.name = QString::fromUtf8(light.name.ptr());
    // Lights need not have every property: a missing type counts as 0, a missing disc flag as
    // false, and a missing enabled switch as on.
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
  // The groups are copied as the table holds them, without the filter of visitListedLights, and
  // each id is converted from unsigned to signed.
  for (const std::vector<uint32_t>& group : lights->table().groups().groups())
    groups.emplace_back(group.begin(), group.end());
  return groups;
}

void TirselApp::changeLightsWithUndo(const std::vector<int32_t>& ids, const QByteArray& key, const QVariant& value) {
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  AppEditingSession* session = editing();
  if (!lights || !session) return;
  // A photometric file the profile reader refuses is not given to lights.
  if (key == "ies_file" && !value.toString().isEmpty()) {
    // The file is checked once, before any light is touched, so a refusal changes none of them. An
    // empty path skips the check, which lets a file be cleared.
    if (const QString error = photometricFileError(value.toString()); !error.isEmpty()) {
      if (!console) showCriticalError(error, tr("Open Photometric file"));
      return;
    }
  }
  SceneStatesModel& model = session->sceneStatesModel();
  // One action gathers the changes of all the lights, so a single undo takes the whole edit back.
  auto change = std::make_unique<CorePropsChangeAction>(model);
  visitListedLights(*lights, [&](kldx::LightEx& light) {
    // The loop runs over the lights rather than the ids: an id given twice still changes its light
    // once, and an unknown id is ignored.
    if (std::find(ids.begin(), ids.end(), light.id()) == ids.end()) return;
    kldx::Property* property = light.properties()->find(key.constData());
    if (!property || (property->desc().flags & kldx::PropertyDesc::ReadOnly) != 0) return;
    // The conversion is done per light because each one's own shown value sets the type. Lights
    // that lack the property, have it read-only or cannot convert the value are skipped while the
    // others still change.
    const kldx::Variant shown = property->desc().toUI ? property->desc().toUI(property->value()) : property->value();
    const std::optional<kldx::Variant> typed = listedRowValue(shown, value);
    if (!typed) return;
    const kldx::Variant wanted = kldx::storedValueFromUI(property->desc(), *typed);
    // The comparison is made in stored units, after the way back from the shown ones. Lights that
    // already hold the value add nothing, and if that leaves no changes, no undo step is made
    // below.
    if (wanted == property->value()) return;
    change->addChange(property, property->value(), wanted, model.subStatesManager().kindOfProperty(*property));
  });
  if (change->changes().count() == 0) return;
  change->updateName();
  // Nothing has been applied up to here, only recorded. The redo must come before the hand-over,
  // because the move leaves `change` empty.
  change->redo();
  undo.add(std::move(change));
  model.refreshUi();
}

std::optional<LightPropertyView> TirselApp::lightProperty(int32_t id, const QByteArray& key) const {
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  kldx::LightEx* light = lights ? listedLight(*lights, id) : nullptr;
  const kldx::Property* property = light ? light->properties()->find(key.constData()) : nullptr;
  if (!property) return std::nullopt;
  return listedPropertyView(*property, unitSuffixForMetersScale(sceneProperties->renderMetersScale()));
}

std::vector<int32_t> TirselApp::selectedObjectIds() const {
  return editSession ? editSession->objects().selectedObjects() : std::vector<int32_t>{};
}

void TirselApp::enableSingleSceneLight() {
  kldx::SceneLightSet* lights = listedLightSet(renderer.get());
  if (!lights) return;
  std::vector<kldx::LightEx*> listed;
  // The lights are collected first because the count decides: with none, or with two or more,
  // nothing is switched on. The one light is then set directly, without an undo action.
  visitListedLights(*lights, [&listed](kldx::LightEx& light) { listed.push_back(&light); });
  if (listed.size() != 1) return;
  if (kldx::Property* enabled = listed.front()->properties()->find("enabled")) enabled->setValue(kldx::Variant(true));
}

void TirselApp::rebuildLightsUI() {
  if (!mainWindow) return;
  QElapsedTimer clock;
  clock.start();
  mainWindow->rebuildLightsPanel();
  // The clock counts whole milliseconds and covers just the panel's rebuild: 1234 ms is logged as
  // 1.23 seconds.
  kldx::logInfo("Creating lights' UI took %.2f seconds.", static_cast<double>(clock.elapsed()) / 1000.0);
}
