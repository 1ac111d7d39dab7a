/*
 * Packs the user attributes of a prim into a byte stream carried in ints. `buildUserAttributes`
 * picks the constant and instance primvars, settles their names, and passes their values at time
 * zero to the writer. Each entry is the name, a zero byte, a type byte and the value, with small
 * whole numbers cut down to one byte. `finish` closes the stream with a zero byte and pads it to
 * whole ints.
 */
#include "hdKelo/prims/user_attributes.h"

#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter_interface.h"

#include "pxr/base/vt/array.h"

#include <cmath>
#include <cstring>
#include <optional>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace HdKelo;

namespace {

constexpr std::uint8_t kUserAttributeInt = 0x00;
constexpr std::uint8_t kUserAttributeFloat = 0x01;
constexpr std::uint8_t kUserAttributeVector = 0x02;
constexpr std::uint8_t kUserAttributeString = 0x04;
// Added to a type byte: the value fits one signed byte.
constexpr std::uint8_t kUserAttributeByteSized = 0x80;

// The signed byte an integral float in -128..127 is stored as, if it is one.
std::optional<std::int8_t> integralByte(float value) {
    // Rounds to the nearest whole number: 2.5 gives 3, which is 0.5 away and so is refused below.
    const float nearest = std::floor(value + 0.5f);
    // The test is negated so that NaN fails it too. Infinity also fails, as its difference from
    // itself is NaN.
    if (!(std::abs(value - nearest) < 1e-6f) || nearest < -128.0f || nearest > 127.0f) return std::nullopt;
    return static_cast<std::int8_t>(nearest);
}

// Primvars the renderer knows under a name of its own.
std::optional<TfToken> rendererAttributeName(const TfToken& name) {
    static const TfToken sssId("kelo:ObjProperties_sssID"), sssSurface("Kelo_SSS_SurfaceID"),
        nodeName("KELO_EXPORT_NODE_NAME"), nodeHandle("KELO_EXPORT_NODE_HANDLE"), lpe("kelo:lpe_label"),
        lpeLabel("lpe_label");
    if (name == sssId) return sssSurface;
    if (name == nodeName || name == nodeHandle) return name;
    if (name == lpe) return lpeLabel;
    // No fixed name: `buildUserAttributes` then asks the exporter whether this is a user attribute
    // at all.
    return std::nullopt;
}

// Adds one entry by the first conversion that takes the value.
void addUserAttribute(HdKeloUserAttributeWriter& writer, const std::string& name, const VtValue& value) {
    constexpr std::uint8_t strict = kConvertNoText | kConvertNoCrossing;
    if (value.IsHolding<VtArray<std::string>>()) {
        const auto& strings = value.UncheckedGet<VtArray<std::string>>();
        // Only the first string of an array is written, and an empty array adds no entry.
        if (!strings.empty()) writer.addString(name, strings[0]);
        return;
    }
    GfVec3f vector;
    int integer = 0;
    float number = 0.0f;
    std::string text;
    // The order decides the stored type. Text comes last and with the loosest flag, so it picks up
    // what the strict numeric conversions refused. A value that none of them takes adds nothing.
    if (vtValueToVec3f(value, vector, 0, strict)) writer.addVector(name, vector);
    else if (vtValueToInt(value, integer, 0, strict)) writer.addInt(name, integer);
    else if (vtValueToFloat(value, number, 0, strict)) writer.addFloat(name, number);
    else if (vtValueToString(value, text, 0, kConvertAny)) writer.addString(name, text);
}

}  // namespace

void HdKeloUserAttributeWriter::putName(const std::string& name, std::uint8_t type) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    bytes.push_back(type);
}

template <class T>
void HdKeloUserAttributeWriter::putRaw(const T& value) {
    std::uint8_t raw[sizeof(T)];
    // Bytes are copied in the machine's own order, with no padding or alignment between values.
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

void HdKeloUserAttributeWriter::addInt(const std::string& name, int value) {
    // 100 takes one value byte, while 200 is out of range and takes four.
    if (value >= -128 && value <= 127) {
        putName(name, kUserAttributeInt | kUserAttributeByteSized);
        putRaw(static_cast<std::int8_t>(value));
    } else {
        putName(name, kUserAttributeInt);
        putRaw(static_cast<std::int32_t>(value));
    }
}

void HdKeloUserAttributeWriter::addFloat(const std::string& name, float value) {
    // 3.0 is stored as the byte 3 under type 0x81, while 0.5 keeps its four bytes. A value within
    // 1e-6 of a whole number is stored as that number.
    if (const std::optional<std::int8_t> small = integralByte(value)) {
        putName(name, kUserAttributeFloat | kUserAttributeByteSized);
        putRaw(*small);
    } else {
        putName(name, kUserAttributeFloat);
        putRaw(value);
    }
}

void HdKeloUserAttributeWriter::addVector(const std::string& name, const GfVec3f& value) {
    std::uint8_t type = kUserAttributeVector;
    std::optional<std::int8_t> small[3];
    // All components are examined before anything is written, because the type byte precedes them.
    // Each has its own bit, 0x80, 0x40 or 0x20: (1, 0.5, 2) gives type 0xA2 and 1 + 4 + 1 = 6
    // value bytes.
    for (std::size_t i = 0; i < 3; ++i)
        if ((small[i] = integralByte(value[i]))) type |= static_cast<std::uint8_t>(kUserAttributeByteSized >> i);
    putName(name, type);
    for (std::size_t i = 0; i < 3; ++i) {
        if (small[i]) putRaw(*small[i]);
        else putRaw(value[i]);
    }
}

void HdKeloUserAttributeWriter::addString(const std::string& name, const std::string& value) {
    putName(name, kUserAttributeString);
    bytes.insert(bytes.end(), value.begin(), value.end());
    bytes.push_back(0);
}

std::vector<int> HdKeloUserAttributeWriter::finish() const {
    // Without entries the result is empty, not a lone closing zero.
    if (bytes.empty()) return {};
    // The closing zero goes on a copy, so the writer itself stays unchanged.
    std::vector<std::uint8_t> all = bytes;
    all.push_back(0);
    // Rounded up to whole ints: 9 bytes take (9 + 3) / 4 = 3, and the zero fill pads the last
    // three bytes.
    std::vector<int> ints((all.size() + 3) / 4, 0);
    std::memcpy(ints.data(), all.data(), all.size());
    return ints;
}

std::vector<int> buildUserAttributes(const HdKeloNode& exportState, HdKeloExporterInterface& exporter) {
    // These match the values of `HdInterpolation`, which `collectPrimvars` stores as ints.
    constexpr int constantRate = 0, instanceRate = 5;
    HdKeloUserAttributeWriter writer;
    for (const auto& [primvar, entry] : exportState.primvars) {
        if (entry.interpolation != constantRate && entry.interpolation != instanceRate) continue;
        TfToken name = exporter.mapPrimvarName(primvar);
        // A name the renderer knows goes in without the user attribute check. The lookup uses the
        // name as mapped by the exporter, not the primvar's own.
        if (const std::optional<TfToken> renamed = rendererAttributeName(name)) name = *renamed;
        else if (!exporter.isUserAttribute(exportState.userAttributeNames, name)) continue;
        addUserAttribute(writer, name.GetString(), valueAtTimeZero(entry));
    }
    return writer.finish();
}
