// Sub-states between two sub-states: what the scene shows part of the way
// through a camera move or transition from one scene state to the next.
// Numbers, colours and vectors are interpolated, a sun's date and time move
// together through the seconds between them, objects move and turn; the
// rest (booleans, strings, visibility, material assignments) keeps the
// first sub-state's value until the end.
#include <QDateTime>
#include <QTimeZone>

#include <array>
#include <bit>
#include <cstring>
#include <map>

#include "anim/camera_key_interpolation.h"
#include "scene_states/program_sub_states.h"
#include "scene_states/scene_state_scene.h"
#include "scene_states/scene_states_model.h"

namespace {

using VariantType = kldx::Variant::Type;

// The light-type value of a sun.
constexpr int32_t kSunLightType = 10;

float lerpFloat(float a, float b, float t) { return a + (b - a) * t; }

KUtils::Vector lerpVector(const KUtils::Vector& a, const KUtils::Vector& b, float t) {
  return {lerpFloat(a.x, b.x, t), lerpFloat(a.y, b.y, t), lerpFloat(a.z, b.z, t)};
}

KUtils::Color lerpColor(const KUtils::Color& a, const KUtils::Color& b, float t) {
  return {lerpFloat(a.r, b.r, t), lerpFloat(a.g, b.g, t), lerpFloat(a.b, b.b, t)};
}

// Numbers and float tuples of one type blend component by component; any
// other pair gives `a`.
kldx::Variant interpolatedValue(const kldx::Variant& a, const kldx::Variant& b, float t) {
  kldx::Variant v = a;
  if (a.type() != b.type()) return v;
  switch (a.type()) {
    case VariantType::Float:
      v.asFloat() = lerpFloat(a.asFloat(), b.asFloat(), t);
      break;
    case VariantType::Double:
      v.asDouble() = a.asDouble() + (b.asDouble() - a.asDouble()) * static_cast<double>(t);
      break;
    case VariantType::Color:
      v.asColor() = lerpColor(a.asColor(), b.asColor(), t);
      break;
    case VariantType::Vector:
      v.asVector() = lerpVector(a.asVector(), b.asVector(), t);
      break;
    case VariantType::AColor:
      v.asAColor() = {lerpColor(a.asAColor().color, b.asAColor().color, t),
                      lerpFloat(a.asAColor().alpha, b.asAColor().alpha, t)};
      break;
    case VariantType::GeoCoords:
      v.asGeoCoords() = {lerpFloat(a.asGeoCoords().first, b.asGeoCoords().first, t),
                         lerpFloat(a.asGeoCoords().second, b.asGeoCoords().second, t)};
      break;
    default:
      break;
  }
  return v;
}

bool isSun(const kldx::PropertyOwner& owner) {
  const char* group = owner.group().ptr();
  if (!group || std::strcmp(group, "Light") != 0) return false;
  const kldx::Property* type = owner.properties().find("type");
  return type && type->value().type() == VariantType::Int && type->value().asInt() == kSunLightType;
}

// A sun's date and time at both ends of the blend.
struct SunBlend {
  kldx::Property* date = nullptr;
  kldx::Property* time = nullptr;
  kldx::Date dates[2];
  kldx::Time times[2];
};

QDateTime utcMoment(const kldx::Date& date, const kldx::Time& time) {
  return {QDate(date.year, date.month, date.day), QTime(time.hours, time.minutes, time.seconds), QTimeZone::utc()};
}

// The moment `t` of the way from the first end to the second, in whole
// seconds (the product truncated toward zero).
QDateTime sunMoment(const SunBlend& sun, float t) {
  const QDateTime from = utcMoment(sun.dates[0], sun.times[0]);
  const qint64 seconds = from.secsTo(utcMoment(sun.dates[1], sun.times[1]));
  return from.addSecs(static_cast<qint64>(static_cast<double>(seconds) * static_cast<double>(t)));
}

// Fills the end of a sun's blend the sub-states left out from the light's
// present value.
void completeSunBlend(kldx::PropertyOwner& owner, SunBlend& sun) {
  if (!sun.date) {
    sun.date = owner.properties().find("date");
    if (sun.date && sun.date->value().type() == VariantType::Date) sun.dates[0] = sun.dates[1] = sun.date->value().asDate();
  }
  if (!sun.time) {
    sun.time = owner.properties().find("time");
    if (sun.time && sun.time->value().type() == VariantType::Time) sun.times[0] = sun.times[1] = sun.time->value().asTime();
  }
}

// Differs in any of its twelve floats (a NaN always differs).
bool transformsDiffer(const KUtils::Transform& a, const KUtils::Transform& b) { return !(a == b); }

// The transform `t` of the way between two: the 3x3 matrix's rotation
// through Euler angles with its scale and shear, the offset in a straight
// line.
KUtils::Transform blendedTransform(const KUtils::Transform& a, const KUtils::Transform& b, float t) {
  // A matrix's axes are a key matrix's rows.
  static_assert(sizeof(KUtils::Matrix) == sizeof(KeyMatrix));
  KUtils::Transform out;
  out.m = std::bit_cast<KUtils::Matrix>(
      interpolateMatrices(std::bit_cast<KeyMatrix>(a.m), std::bit_cast<KeyMatrix>(b.m), t, true));
  out.offset = a.offset * (1.0f - t) + b.offset * t;
  return out;
}

}  // namespace

void ProgramSubStates::blendSubStates(const QString& from, const QString& to, float factor, SubStateType kind) {
  if (kind == SubStateType::None || (from == kNoSubStateName && to == kNoSubStateName)) return;
  // The ends, and materials throughout, are the sub-states themselves; the
  // kind then holds no edits, also when nothing was applied.
  const auto applyWhole = [&](const QString& name) {
    applySubState(name, kind);
    setModified(kind, false);
  };
  if (factor == 1.0f) return applyWhole(to);
  if (factor == 0.0f || kind == SubStateType::Materials || from == to) return applyWhole(from);
  if (kind == SubStateType::Objects)
    blendObjectContents(from, to, factor);
  else
    blendPropertyContents(from, to, factor, kind);
  setModified(kind, true);
  // The scene matches no stored sub-state now: the next apply writes all.
  lastApplied[kindIndex(kind)].clear();
}

void ProgramSubStates::blendPropertyContents(const QString& from, const QString& to, float factor,
                                             SubStateType kind) {
  const std::size_t k = kindIndex(kind);
  const auto a = storedContents.values[k].find(from);
  const auto b = storedContents.values[k].find(to);
  if (a == storedContents.values[k].end() || b == storedContents.values[k].end()) return;
  SubStateValues result;
  std::map<kldx::PropertyOwner*, SunBlend> suns;
  for (const auto& [property, first] : a->second) {
    const auto second = b->second.find(property);
    if (second == b->second.end()) {
      if (!(property->value() == first)) property->setValue(first);
      result.insert_or_assign(property, first);
      continue;
    }
    const bool date = first.type() == VariantType::Date;
    if (date || first.type() == VariantType::Time) {
      // Only a sun's date and time move, and only together.
      kldx::PropertyOwner* owner = property->owner();
      if (!owner || !isSun(*owner) || second->second.type() != first.type()) continue;
      SunBlend& sun = suns[owner];
      if (date) {
        sun.date = property;
        sun.dates[0] = first.asDate();
        sun.dates[1] = second->second.asDate();
      } else {
        sun.time = property;
        sun.times[0] = first.asTime();
        sun.times[1] = second->second.asTime();
      }
      continue;
    }
    if (first == second->second) {
      if (!(property->value() == first)) property->setValue(first);
    } else {
      const kldx::Variant value = interpolatedValue(first, second->second, factor);
      if (!(value == first) || !(value == property->value())) property->setValue(value);
    }
    result.insert_or_assign(property, property->value());
  }
  for (auto& [owner, sun] : suns) {
    completeSunBlend(*owner, sun);
    if (!sun.date || !sun.time) continue;
    const QDateTime moment = sunMoment(sun, factor);
    kldx::Variant date;
    date.resetType(VariantType::Date);
    date.asDate() = {moment.date().day(), moment.date().month(), moment.date().year()};
    kldx::Variant time;
    time.resetType(VariantType::Time);
    time.asTime() = {moment.time().hour(), moment.time().minute(), moment.time().second()};
    sun.date->setValue(date);
    sun.time->setValue(time);
    result.try_emplace(sun.date, date);
    result.try_emplace(sun.time, time);
  }
  liveContents.values[k] = std::move(result);
}

void ProgramSubStates::blendObjectContents(const QString& from, const QString& to, float factor) {
  const auto a = storedContents.objects.find(from);
  const auto b = storedContents.objects.find(to);
  const bool haveA = a != storedContents.objects.end();
  const bool haveB = b != storedContents.objects.end();
  ObjectSubStateContents& live = liveContents.objects;
  ObjectSubStateContents blended;
  if (haveA && haveB) {
    for (const auto& [id, first] : a->second.transforms) {
      const auto second = b->second.transforms.find(id);
      const KUtils::Transform transform = second != b->second.transforms.end() && transformsDiffer(first, second->second)
                                              ? blendedTransform(first, second->second, factor)
                                              : first;
      const auto now = live.transforms.find(id);
      if (scene_ && (now == live.transforms.end() || transformsDiffer(now->second, transform))) {
        scene_->setObjectTransform(id, transform);
        scene_->transformApplied(id);
      }
      blended.transforms.emplace(id, transform);
    }
  }
  if (haveA) {
    // Visibility does not blend: the first sub-state's holds throughout.
    if (scene_ && a->second.visibility != live.visibility) {
      for (const auto& [id, visible] : a->second.visibility) {
        scene_->setObjectVisible(id, visible);
        scene_->visibilityApplied(id, visible);
      }
    }
    blended.visibility = a->second.visibility;
    for (const auto& [id, first] : a->second.pivots) {
      KUtils::Vector pivot = first;
      if (haveB) {
        const auto second = b->second.pivots.find(id);
        if (second != b->second.pivots.end() && !(second->second == first)) pivot = lerpVector(first, second->second, factor);
      }
      const auto now = live.pivots.find(id);
      if (scene_ && (now == live.pivots.end() || !(now->second == pivot))) {
        setScenePivot(id, pivot);
        scene_->pivotApplied(id);
      }
      blended.pivots.emplace(id, pivot);
    }
  }
  live = std::move(blended);
}
