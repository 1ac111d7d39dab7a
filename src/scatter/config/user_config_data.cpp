/*
 * Describes the scatter settings to the type database, so that generic code can read, store, show
 * and rescale them without knowing the structs. Each declare function binds text keys to members
 * and attaches bounds, quantities and interface conditions, while the harnelEnumItems overloads
 * supply the enumeration texts. The static object at the end announces the types under one module
 * key and installs the upgrade of older slope data. The keys and item texts are also what stored
 * documents contain, so renaming one affects reading existing data.
 */
#include "scatter/config/user_config_data.h"

#include "harnel/converter.h"
#include "harnel/generic_object.h"
#include "harnel/ui_options.h"
#include "scatter/engine/scatter_library.h"

namespace Harnel::Scatter {

using DataObjects::EnumItem;
using DataObjects::PropertySetup;

// The unnamed argument only selects the overload. The order of the items is the order of their
// indices: 2D has the value 66 but the index 1, so new items belong at the end.
std::vector<EnumItem> harnelEnumItems(ScatteringSelection) { return {{68, "1D"}, {66, "2D"}, {67, "3D"}}; }
std::vector<EnumItem> harnelEnumItems(SurfaceMode) { return {{26, "Random"}, {27, "Uv"}}; }
std::vector<EnumItem> harnelEnumItems(UvPattern) { return {{5, "Grid"}, {6, "RunningGrid"}, {7, "HexagonalGrid"}}; }
std::vector<EnumItem> harnelEnumItems(ScatterPreviz) {
  return {{0, "None"}, {1, "Dot"}, {2, "Box"}, {3, "WireBox"}, {4, "Full"}, {5, "PointCloud"}};
}
std::vector<EnumItem> harnelEnumItems(CoordSpace) { return {{0, "Local"}, {1, "World"}}; }
// The first text contains a space, and stored data must match it as written here.
std::vector<EnumItem> harnelEnumItems(AltitudeLimitMode) { return {{0, "Position Independent"}, {1, "World"}}; }
std::vector<EnumItem> harnelEnumItems(CameraClippingMode) { return {{0, "RenderCamera"}, {1, "SelectedCamera"}}; }
std::vector<EnumItem> harnelEnumItems(TransformMapMode) { return {{0, "MapFixed"}, {1, "RandomAmount"}, {2, "Legacy"}}; }
std::vector<EnumItem> harnelEnumItems(LookAtDirectionType) { return {{0, "BoundVector"}, {1, "FreeVector"}}; }

namespace {

// This mark is what rescaleLengthProperties looks for; a distance declared without it keeps its
// old number when the others are scaled. The setup is returned, so the helpers can be nested.
PropertySetup length(PropertySetup p) { return p.option(OptionKeys::quantity, Quantity{Quantity::Kind::Length, 1}); }
// Angles get a quantity of their own, which tells users of the tree the unit is radians and keeps
// them out of length rescaling.
PropertySetup angle(PropertySetup p) {
  return p.option(OptionKeys::quantity, Quantity{Quantity::Kind::Angle, Quantity::radians});
}
// Sets the displayed name; the key used in paths and documents is unchanged.
PropertySetup named(PropertySetup p, const char16_t* name) { return p.option(OptionKeys::uiName, String(name)); }
// A visibility condition without a predicate: part of the definition,
// evaluated by nothing.
PropertySetup visibleIfEmpty(PropertySetup p) { return p.option(OptionKeys::uiVisibleIf, UiVisibleIf{}); }

// The typed reads of the conditions: a property of the owner at `path`.
template <typename T>
T readAt(const GenericObject& owner, const char* path) {
  const DataObjects::PropertyPath parsed = GenericObject::parsePathUnchecked(path);
  // The path was parsed without checks, so it is checked against the owner here; a misspelt path
  // throws before any value is read.
  owner.throwIfInvalid(parsed);
  T value{};
  // storeValue copies from the owner into `value`, so the caller gets a snapshot and cannot change
  // the settings through it.
  owner.storeValue(parsed, value);
  return value;
}

// The predicate outlives this call, so it captures the selection by value. The path starts at
// "common", which makes it usable only on properties declared directly in UserConfigData.
UiEnabledIf whenSelection(ScatteringSelection selection) {
  return {[selection](const GenericObject& owner) {
    return readAt<CommonData>(owner, "common").scatteringSelection == selection;
  }};
}

// The path is the bare "mode", so the owner has to be the surface settings object, not the root.
UiEnabledIf whenSurfaceMode(SurfaceMode mode) {
  return {[mode](const GenericObject& owner) { return readAt<SurfaceMode>(owner, "mode") == mode; }};
}

}  // namespace

void CollisionDetectionData::declare(ObjectDeclaration<CollisionDetectionData>& d) {
  d.property("avoidCollisions", &CollisionDetectionData::avoidCollisions);
  // The interface shows this as "Spacing", while paths and stored data use "strictness".
  named(d.property("strictness", &CollisionDetectionData::strictness).minimum(0.01f).maximum(100.0f), u"Spacing");
}

void NearFarClippingData::declare(ObjectDeclaration<NearFarClippingData>& d) {
  d.property("enabled", &NearFarClippingData::enabled);
  // Both distances carry the length mark, so the clipping range keeps its proportions when the
  // scene unit changes.
  length(d.property("nearDistance", &NearFarClippingData::nearDistance).minimum(0.0f));
  length(d.property("farDistance", &NearFarClippingData::farDistance).minimum(0.0f));
}

void CameraClippingData::declare(ObjectDeclaration<CameraClippingData>& d) {
  d.property("enabled", &CameraClippingData::enabled);
  d.property("mode", &CameraClippingData::mode);
  length(d.property("extendView", &CameraClippingData::extendView).minimum(0.0f));
  d.property("nearFarClipping", &CameraClippingData::nearFarClipping);
}

void CommonData::declare(ObjectDeclaration<CommonData>& d) {
  d.property("instanceCountLimit", &CommonData::instanceCountLimit).minimum(0).maximum(150000000);
  // The range starts at 1, so zero is outside the declared seeds.
  d.property("seed", &CommonData::seed).minimum(1).maximum(31337);
  d.property("scatteringSelection", &CommonData::scatteringSelection);
  d.property("collisionDetection", &CommonData::collisionDetection);
  d.property("cameraClipping", &CommonData::cameraClipping);
  visibleIfEmpty(d.property("displayMode", &CommonData::displayMode));
  // iconSize gets three attachments: a positive minimum, the length mark and the empty visibility
  // condition. The helpers pass the setup through, so their nesting order does not matter to the
  // reader of the options.
  visibleIfEmpty(length(d.property("iconSize", &CommonData::iconSize).minimum(0.0001f)));
}

void SplineScatteringData::declare(ObjectDeclaration<SplineScatteringData>& d) {
  // The tiny minimum keeps zero and negative spacings out of the declared range while hardly
  // restricting real ones.
  length(d.property("spacing", &SplineScatteringData::spacing).minimum(0.000001f));
  // Jitter, offset and follow amount carry no length mark, so rescaling changes the spacing and
  // leaves these three as they are.
  d.property("jitter", &SplineScatteringData::jitter).minimum(0.0f).maximum(2.0f);
  d.property("offset", &SplineScatteringData::offset);
  d.property("followAmount", &SplineScatteringData::followAmount).minimum(0.0f).maximum(1.0f);
}

void RandomScatteringData::declare(ObjectDeclaration<RandomScatteringData>& d) {
  visibleIfEmpty(d.property("useDensity", &RandomScatteringData::useDensity));
  d.property("instanceCount", &RandomScatteringData::instanceCount).minimum(0);
  length(d.property("edgeSize", &RandomScatteringData::edgeSize).minimum(0.000001f));
}

// Adds no property of its own: the keys, bounds and length mark come from RandomScatteringData. It
// still is a separate type with a registration of its own.
void SurfaceRandomScatteringData::declare(ObjectDeclaration<SurfaceRandomScatteringData>& d) {
  d.inherit<RandomScatteringData>();
}

void VolumeRandomScatteringData::declare(ObjectDeclaration<VolumeRandomScatteringData>& d) {
  d.inherit<RandomScatteringData>();
}

// These spacings are not marked as lengths, so a change of the length unit leaves the UV pattern
// alone.
void UvSpacingData::declare(ObjectDeclaration<UvSpacingData>& d) {
  d.property("u", &UvSpacingData::u).minimum(kMinimum);
  d.property("v", &UvSpacingData::v).minimum(kMinimum);
}

void UvJitterData::declare(ObjectDeclaration<UvJitterData>& d) {
  d.property("u", &UvJitterData::u).minimum(0.0f).maximum(2.0f);
  d.property("v", &UvJitterData::v).minimum(0.0f).maximum(2.0f);
}

void UvOffsetData::declare(ObjectDeclaration<UvOffsetData>& d) {
  d.property("u", &UvOffsetData::u);
  d.property("v", &UvOffsetData::v);
}

void SurfaceUvScatteringData::declare(ObjectDeclaration<SurfaceUvScatteringData>& d) {
  d.property("pattern", &SurfaceUvScatteringData::pattern);
  d.property("mapChannel", &SurfaceUvScatteringData::mapChannel).minimum(0).maximum(100);
  d.property("planarMapping", &SurfaceUvScatteringData::planarMapping);
  d.property("spacing", &SurfaceUvScatteringData::spacing);
  d.property("jitter", &SurfaceUvScatteringData::jitter);
  d.property("offset", &SurfaceUvScatteringData::offset);
  d.property("uvLock", &SurfaceUvScatteringData::uvLock);
}

// "enabled" has a special role on reading: stored data without this key is switched on by
// upgradeSlopeLimitation, so renaming the key here means changing it there too.
void SlopeLimitationData::declare(ObjectDeclaration<SlopeLimitationData>& d) {
  d.property("upMode", &SlopeLimitationData::upMode);
  // Both limits run from 0 to pi, that is from a normal along the up direction to one pointing the
  // opposite way.
  angle(d.property("upToNormalAngleFrom", &SlopeLimitationData::upToNormalAngleFrom).minimum(0.0f).maximum(pi));
  angle(d.property("upToNormalAngleTo", &SlopeLimitationData::upToNormalAngleTo).minimum(0.0f).maximum(pi));
  d.property("enabled", &SlopeLimitationData::enabled);
}

void AltitudeLimitationData::declare(ObjectDeclaration<AltitudeLimitationData>& d) {
  d.property("enabled", &AltitudeLimitationData::enabled);
  // The alias lets documents that stored this mode under "coordSpace" be read; without it their
  // setting would be lost and the default kept.
  d.property("limitMode", &AltitudeLimitationData::limitMode).alias("coordSpace");
  // No minimum is declared, so altitudes below zero are allowed at both ends.
  length(d.property("from", &AltitudeLimitationData::from));
  length(d.property("to", &AltitudeLimitationData::to));
  d.property("falloffCurve", &AltitudeLimitationData::falloffCurve);
}

void SurfaceScatteringData::declare(ObjectDeclaration<SurfaceScatteringData>& d) {
  d.property("mode", &SurfaceScatteringData::mode);
  // The two conditions test the same mode for different values, so Random and Uv each enable one
  // branch. The slope and altitude limits below have no condition and stay available in both
  // modes.
  d.property("randomScattering", &SurfaceScatteringData::randomScattering)
      .option(OptionKeys::uiEnabledIf, whenSurfaceMode(SurfaceMode::Random));
  d.property("uvScattering", &SurfaceScatteringData::uvScattering)
      .option(OptionKeys::uiEnabledIf, whenSurfaceMode(SurfaceMode::Uv));
  d.property("slopeLimitation", &SurfaceScatteringData::slopeLimitation);
  d.property("altitudeLimitation", &SurfaceScatteringData::altitudeLimitation);
}

void TransformAxesData::declare(ObjectDeclaration<TransformAxesData>& d) {
  d.property("x", &TransformAxesData::x);
  d.property("y", &TransformAxesData::y);
  d.property("z", &TransformAxesData::z);
}

void TransformTypeData::declare(ObjectDeclaration<TransformTypeData>& d) {
  d.property("stepAxes", &TransformTypeData::stepAxes);
  d.property("mapAxes", &TransformTypeData::mapAxes);
  d.property("mapMode", &TransformTypeData::mapMode);
}

// The inherited part brings the step axes, map axes and map mode. Range and step are all lengths,
// so they scale together and the number of steps across the range stays the same.
void TranslationData::declare(ObjectDeclaration<TranslationData>& d) {
  d.inherit<TransformTypeData>();
  length(d.property("from", &TranslationData::from));
  length(d.property("to", &TranslationData::to));
  length(d.property("stepSize", &TranslationData::stepSize));
}

void LookAtRotationData::declare(ObjectDeclaration<LookAtRotationData>& d) {
  d.property("enabled", &LookAtRotationData::enabled);
  length(d.property("falloffDistance", &LookAtRotationData::falloffDistance).minimum(0.0f));
  d.property("falloffCurve", &LookAtRotationData::falloffCurve);
  length(d.property("orientation", &LookAtRotationData::orientation));
  length(d.property("focusDirection", &LookAtRotationData::focusDirection));
  d.property("directionType", &LookAtRotationData::directionType);
  d.property("horizontal", &LookAtRotationData::horizontal);
}

// Shares the inherited step and map settings with translation, but its range and step are angles
// and therefore survive a length rescaling unchanged.
void RotationData::declare(ObjectDeclaration<RotationData>& d) {
  d.inherit<TransformTypeData>();
  angle(d.property("from", &RotationData::from));
  angle(d.property("to", &RotationData::to));
  angle(d.property("stepSize", &RotationData::stepSize));
  // The range is signed, with zero in the middle, unlike followAmount of the spline settings,
  // which runs from 0 to 1.
  d.property("normalAlignment", &RotationData::normalAlignment).minimum(-1.0f).maximum(1.0f);
  d.property("lookAt", &RotationData::lookAt);
}

// Scale values are plain factors: with no quantity attached, a factor of 1 remains 1 whatever the
// length unit.
void ScaleData::declare(ObjectDeclaration<ScaleData>& d) {
  d.inherit<TransformTypeData>();
  d.property("from", &ScaleData::from);
  d.property("to", &ScaleData::to);
  d.property("stepSize", &ScaleData::stepSize);
  d.property("uniform", &ScaleData::uniform);
}

void TransformsData::declare(ObjectDeclaration<TransformsData>& d) {
  d.property("translation", &TransformsData::translation);
  d.property("rotation", &TransformsData::rotation);
  d.property("scale", &TransformsData::scale);
}

// The three scattering branches are enabled by the selection stored in "common", one value for
// each branch. Their values remain in the tree while disabled, so switching back finds them again.
// "common" and "transforms" carry no condition.
void UserConfigData::declare(ObjectDeclaration<UserConfigData>& d) {
  d.property("common", &UserConfigData::common);
  d.property("splineScattering", &UserConfigData::splineScattering)
      .option(OptionKeys::uiEnabledIf, whenSelection(ScatteringSelection::OneD));
  d.property("surfaceScattering", &UserConfigData::surfaceScattering)
      .option(OptionKeys::uiEnabledIf, whenSelection(ScatteringSelection::TwoD));
  named(d.property("volumeRandomScattering", &UserConfigData::volumeRandomScattering)
            .option(OptionKeys::uiEnabledIf, whenSelection(ScatteringSelection::ThreeD)),
        u"Volume Scattering");
  named(d.property("transforms", &UserConfigData::transforms), u"Transformations");
}

void AmbrelModelData::declare(ObjectDeclaration<AmbrelModelData>& d) {
  d.property("assetId", &AmbrelModelData::assetId);
  // The offset is the one length of a model, so rescaling changes it and leaves the frequency, a
  // plain number, alone.
  length(d.property("positionOffset", &AmbrelModelData::positionOffset));
  d.property("frequency", &AmbrelModelData::frequency);
}

void AmbrelConfigData::declare(ObjectDeclaration<AmbrelConfigData>& d) {
  // The length marks sit on the properties of the elements, and rescaling reaches them by walking
  // the list.
  d.property("models", &AmbrelConfigData::models);
}

// Tells an absent key from a stored false. A document holding only "upMode" has no "enabled" and
// turns the limitation on; one holding "enabled" as false has the key, so the value read from it
// stands.
void upgradeSlopeLimitation(SlopeLimitationData& data, const DataObjects::Document& stored) {
  if (!stored.find("enabled")) data.enabled = true;
}

namespace {

// The 25 types' registration callbacks, added during static initialisation
// and removed at exit, with the upgrade handler of slope limitation.
struct Registrations {
  // The body runs after the registration members below have been constructed, so the handler is
  // added last. The destructor mirrors this: its body withdraws the handler before the members are
  // destroyed in reverse order.
  Registrations() {
    DataObjects::TypeDatabase::instance().setObjectOptionsHandler(
        typeid(SlopeLimitationData), [](DataObjects::ObjectDefinition& definition) {
          definition.options[OptionKeys::upgradeHandler] =
              UpgradeHandler{[](const DataObjects::Document& stored, const GenericObject& updated, DataObjectConverter&) {
                // The handler works on a typed copy: storeValue takes the values already read out
                // of the object, the upgrade changes the copy, and loadValue writes it back.
                // Without the last step the upgrade would be lost.
                SlopeLimitationData data;
                updated.storeValue(data);
                upgradeSlopeLimitation(data, stored);
                updated.loadValue(data);
              }};
        });
  }
  ~Registrations() { DataObjects::TypeDatabase::instance().unsetObjectOptionsHandler(typeid(SlopeLimitationData)); }
  // A copy would run the destructor a second time and withdraw the handler while the original
  // still relies on it.
  Registrations(const Registrations&) = delete;
  Registrations& operator=(const Registrations&) = delete;

  // Each type needs a member here to be known to the database; a declare function alone registers
  // nothing. The shared module key lets the module's types be registered and removed together.
  DataObjects::TypeRegistration<UserConfigData> userConfig{moduleKey()};
  DataObjects::TypeRegistration<CommonData> common{moduleKey()};
  DataObjects::TypeRegistration<CollisionDetectionData> collisionDetection{moduleKey()};
  DataObjects::TypeRegistration<CameraClippingData> cameraClipping{moduleKey()};
  DataObjects::TypeRegistration<NearFarClippingData> nearFarClipping{moduleKey()};
  DataObjects::TypeRegistration<SplineScatteringData> splineScattering{moduleKey()};
  DataObjects::TypeRegistration<SurfaceScatteringData> surfaceScattering{moduleKey()};
  DataObjects::TypeRegistration<RandomScatteringData> randomScattering{moduleKey()};
  DataObjects::TypeRegistration<SurfaceRandomScatteringData> surfaceRandomScattering{moduleKey()};
  DataObjects::TypeRegistration<VolumeRandomScatteringData> volumeRandomScattering{moduleKey()};
  DataObjects::TypeRegistration<SurfaceUvScatteringData> surfaceUvScattering{moduleKey()};
  DataObjects::TypeRegistration<UvSpacingData> uvSpacing{moduleKey()};
  DataObjects::TypeRegistration<UvJitterData> uvJitter{moduleKey()};
  DataObjects::TypeRegistration<UvOffsetData> uvOffset{moduleKey()};
  DataObjects::TypeRegistration<SlopeLimitationData> slopeLimitation{moduleKey()};
  DataObjects::TypeRegistration<AltitudeLimitationData> altitudeLimitation{moduleKey()};
  DataObjects::TypeRegistration<TransformsData> transforms{moduleKey()};
  DataObjects::TypeRegistration<TransformTypeData> transformType{moduleKey()};
  DataObjects::TypeRegistration<TransformAxesData> transformAxes{moduleKey()};
  DataObjects::TypeRegistration<TranslationData> translation{moduleKey()};
  DataObjects::TypeRegistration<RotationData> rotation{moduleKey()};
  DataObjects::TypeRegistration<LookAtRotationData> lookAtRotation{moduleKey()};
  DataObjects::TypeRegistration<ScaleData> scale{moduleKey()};
  DataObjects::TypeRegistration<AmbrelConfigData> ambrelConfig{moduleKey()};
  DataObjects::TypeRegistration<AmbrelModelData> ambrelModel{moduleKey()};
};

// The object exists for its constructor and destructor; being at namespace scope, it is built as
// the module loads and destroyed as it ends.
const Registrations registrations;

}  // namespace

}  // namespace Harnel::Scatter
