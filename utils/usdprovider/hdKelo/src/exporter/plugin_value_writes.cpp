/*
 * Writes USD values into plug-in parameters, with the parameter's declared type choosing the
 * conversion. setPluginValue looks the property up in the plug-in's metadata, converts the VtValue
 * and passes the result to writeDirect; int, bool, float and string lists go through helpers that
 * do the same for whole arrays. A value that cannot be converted leaves the parameter as it was.
 * resetParamToDefault takes its value from the metadata instead and writes it through the typed
 * setters.
 */
#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter.h"
#include "hdKelo/exporter/plugin_values.h"

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Every conversion is allowed: the flags word sets neither restriction.
constexpr int kValueFlags = HdKelo::kConvertAny;

// Compared with what PropertyMetaImpl::type() returns, so the numbers must agree with it; codes in
// the gaps, such as 10 and 12, end up in the default branch of setPluginValue.
enum PropertyCode : int {
    kInt = 0,
    kFloat = 1,
    kDouble = 2,
    kBool = 3,
    kVector = 4,
    kColor = 5,
    kAColor = 6,
    kMatrix = 7,
    kTransform = 8,
    kString = 9,
    kTexture = 11,
    kFloatTexture = 13,
    kIntTexture = 14,
    kVectorTexture = 15,
    kIntList = 100,
    kFloatList = 101,
    kBoolList = 103,
    kVectorList = 104,
    kColorList = 105,
    kStringList = 109,
};

}  // namespace

void HdKeloExporter::setPluginValue(const Kelo::Plugin& plugin, const Kelo::PluginMetaImpl* meta,
                                    const std::string& name, const VtValue& value, int index) {
    if (value.IsEmpty() || !meta) return;
    const Kelo::PropertyMetaImpl* property = meta->propertyMeta(name);
    if (!property) return;
    // Generic, so that each case hands writeDirect its own converted type.
    const auto write = [&](const auto& converted) { writeDirect(plugin, name, converted); };
    switch (property->type()) {
    case kInt:
    case kIntTexture:
        if (int v = 0; vtValueToInt(value, v, index, kValueFlags)) write(v);
        break;
    // Double parameters are converted through float as well, so a double value reaches them with
    // float precision.
    case kFloat:
    case kDouble:
    case kFloatTexture:
        if (float v = 0; vtValueToFloat(value, v, index, kValueFlags)) write(v);
        break;
    case kBool:
        if (bool v = false; vtValueToBool(value, v, index, kValueFlags)) write(v);
        break;
    case kVector:
    case kVectorTexture:
        if (KUtils::Vector v; vtValueToVector(value, v, index, kValueFlags)) write(v);
        break;
    case kColor:
        // Read as three floats and rebuilt as a Color, so that writeDirect receives a colour and
        // not a USD vector.
        if (GfVec3f v; vtValueToVec3f(value, v, index, kValueFlags)) write(KUtils::Color{v[0], v[1], v[2]});
        break;
    case kAColor:
    case kTexture:
        if (KUtils::AColor v; vtValueToColor(value, v, index, kValueFlags)) write(v);
        break;
    case kMatrix:
        if (KUtils::Matrix v; vtValueToMatrix(value, v, index, kValueFlags)) write(v);
        break;
    case kTransform:
        if (KUtils::Transform v; vtValueToTransform(value, v, index, kValueFlags)) write(v);
        break;
    case kString:
        if (std::string v; vtValueToString(value, v, index, kValueFlags)) write(v);
        break;
    case kIntList:
    // Bool lists travel as int lists: a bool array {true, false} is written as {1, 0}, while an
    // int array passes unchanged.
    case kBoolList:
        setIntListFromVtValue(plugin, name, value, index);
        break;
    case kFloatList:
        setFloatListFromVtValue(plugin, name, value, index);
        break;
    case kVectorList:
        // A held but empty array converts with success, so the count test is what keeps an empty
        // list from being written.
        if (Kelo::KUtils::VectorRefList v; vtValueToVectorList(value, v, index, kValueFlags) && v.count()) write(v);
        break;
    case kColorList:
        if (Kelo::KUtils::ColorRefList v; vtValueToColorList(value, v, index, kValueFlags) && v.count()) write(v);
        break;
    case kStringList:
        setStringListFromVtValue(plugin, name, value, index);
        break;
    default:
        // Plug-ins, generic lists, matrix and transform textures and the
        // remaining lists take no USD value.
        break;
    }
}

// The index is ignored, since the whole array is written. When the value holds neither array type
// the list stays empty and nothing is written.
void HdKeloExporter::setIntListFromVtValue(const Kelo::Plugin& plugin, const std::string& name, const VtValue& value,
                                           int) {
    Kelo::KUtils::IntRefList list;
    if (value.IsHolding<VtArray<int>>()) copyIntArrayToIntList(value.UncheckedGet<VtArray<int>>(), list, false);
    else if (value.IsHolding<VtArray<bool>>()) copyBoolArrayToIntList(value.UncheckedGet<VtArray<bool>>(), list, false);
    if (list.count()) writeDirect(plugin, name, list);
}

void HdKeloExporter::setFloatListFromVtValue(const Kelo::Plugin& plugin, const std::string& name,
                                             const VtValue& value, int) {
    Kelo::KUtils::FloatRefList list;
    if (value.IsHolding<VtArray<float>>())
        copyFloatArrayToFloatList(value.UncheckedGet<VtArray<float>>(), list, false);
    else if (value.IsHolding<VtArray<double>>())
        copyDoubleArrayToFloatList(value.UncheckedGet<VtArray<double>>(), list, false);
    if (list.count()) writeDirect(plugin, name, list);
}

void HdKeloExporter::setStringListFromVtValue(const Kelo::Plugin& plugin, const std::string& name,
                                              const VtValue& value, int) {
    Kelo::KUtils::StringRefList list;
    if (value.IsHolding<VtArray<std::string>>())
        copyStringArrayToStringList(value.UncheckedGet<VtArray<std::string>>(), list, false);
    else if (value.IsHolding<VtArray<TfToken>>())
        copyTokenArrayToStringList(value.UncheckedGet<VtArray<TfToken>>(), list, false);
    if (list.count()) writeDirect(plugin, name, list);
}

void HdKeloExporter::resetParamToDefault(const Kelo::Plugin& plugin, const std::string& name,
                                         const Kelo::PropertyMetaImpl* descriptor, bool apply) {
    if (!apply) return;
    // A null descriptor gives a default-built Value, which has to be of kind UNKNOWN: the return
    // below is what keeps `descriptor->type()` from being reached with null.
    const Kelo::Value value = descriptor ? descriptor->defaultValue() : Kelo::Value{};
    if (value.kind() == Kelo::Value::UNKNOWN) return;
    // Numbers and texts are written by their parameter's type, since a
    // renderer may take single generic values only as list elements.
    const int code = descriptor->type();
    // Kind and type are tested together, so a default that does not fit its parameter, such as a
    // text on an int parameter, falls through to setValueStr, as do types without a branch, such
    // as vectors. Doubles have their own branch and are not narrowed to float.
    if (value.kind() == Kelo::Value::NUMBER && (code == kInt || code == kIntTexture))
        setIntStr(plugin, name, value.getInt());
    else if (value.kind() == Kelo::Value::NUMBER && code == kBool)
        setBoolStr(plugin, name, value.getInt() != 0);
    else if (value.kind() == Kelo::Value::NUMBER && (code == kFloat || code == kFloatTexture))
        setFloatStr(plugin, name, static_cast<float>(value.getNumber()));
    else if (value.kind() == Kelo::Value::NUMBER && code == kDouble)
        setDoubleStr(plugin, name, value.getNumber());
    else if (value.kind() == Kelo::Value::STRING && code == kString)
        setStringStr(plugin, name, value.getString().ptr() ? value.getString().ptr() : "");
    else
        setValueStr(plugin, name, value);
}
