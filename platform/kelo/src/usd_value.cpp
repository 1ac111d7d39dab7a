#include "kelo/usd_value.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

using KUtils::CharString;
using KUtils::SharedArray;

namespace {

constexpr std::array<const char*, KeloUsdValue::kKindCount> kKindNames{
    "UNKNOWN", "NUMBER",       "LIST",     "VECTOR",    "MATRIX",      "COLOR",      "ACOLOR",
    "TRANSFORM", "LISTVECTOR", "LISTINT",  "LISTCOLOR", "LISTFLOAT",   "STRING",     "OBJECT",
    "OBJECTID", "RUNTIMEVALUE", "LISTSTRING", "OBJECT_NAME", "LISTDOUBLE", "LISTTRANSFORM"};

// Payload offsets of the kinds that hold two parts.
constexpr std::size_t kSecondText = 8;
constexpr std::size_t kStringListArray = 16;

static_assert(sizeof(SharedArray<KeloUsdValue>) == 24);
static_assert(sizeof(CharString) == 8);
static_assert(sizeof(KUtils::TraceTransform) == 64 && offsetof(KUtils::TraceTransform, offset) == 40);

}  // namespace

const char* KeloUsdValue::kindName(std::int32_t kind) noexcept {
    return kind >= 0 && kind < kKindCount ? kKindNames[static_cast<std::size_t>(kind)] : "UNSUPPORTED_TYPE";
}

template <class T>
T& KeloUsdValue::at(std::size_t offset) noexcept {
    return *std::launder(reinterpret_cast<T*>(_payload + offset));
}

template <class T>
const T& KeloUsdValue::at(std::size_t offset) const noexcept {
    return *std::launder(reinterpret_cast<const T*>(_payload + offset));
}

void KeloUsdValue::release() noexcept {
    switch (_kind) {
        case LIST: std::destroy_at(&at<Kelo::KUtils::ValueRefList>(0)); break;
        case LISTVECTOR: std::destroy_at(&at<SharedArray<KUtils::Vector>>(0)); break;
        case LISTCOLOR: std::destroy_at(&at<SharedArray<KUtils::Color>>(0)); break;
        case LISTINT: std::destroy_at(&at<SharedArray<std::int32_t>>(0)); break;
        case LISTFLOAT: std::destroy_at(&at<SharedArray<float>>(0)); break;
        case LISTDOUBLE: std::destroy_at(&at<SharedArray<double>>(0)); break;
        case LISTTRANSFORM: std::destroy_at(&at<SharedArray<KUtils::TraceTransform>>(0)); break;
        case STRING:
        case OBJECT_NAME:
            std::destroy_at(&at<CharString>(0));
            std::destroy_at(&at<CharString>(kSecondText));
            break;
        case OBJECTID:
        case RUNTIMEVALUE: std::destroy_at(&at<CharString>(kSecondText)); break;
        case LISTSTRING:
            std::destroy_at(&at<SharedArray<CharString>>(kStringListArray));
            std::destroy_at(&at<CharString>(kSecondText));
            break;
        default: break;
    }
    std::memset(_payload, 0, sizeof _payload);
    _kind = UNKNOWN;
}

void KeloUsdValue::setBytes(Kind kind, const void* bytes, std::size_t size) noexcept {
    release();
    std::memcpy(_payload, bytes, size);
    _kind = kind;
}

template <class T>
void KeloUsdValue::setShared(Kind kind, const SharedArray<T>& list) {
    // Share first: the list may live in this value's own payload.
    SharedArray<T> shared(list);
    release();
    std::construct_at(&at<SharedArray<T>>(0), std::move(shared));
    _kind = kind;
}

template <class T>
SharedArray<T> KeloUsdValue::sharedOf(Kind kind) const noexcept {
    return _kind == kind ? at<SharedArray<T>>(0) : SharedArray<T>();
}

void KeloUsdValue::setNumber(double number) { setBytes(NUMBER, &number, sizeof number); }

void KeloUsdValue::setVector(const KUtils::Vector& vector) {
    const double wide[3] = {vector.x, vector.y, vector.z};
    setBytes(VECTOR, wide, sizeof wide);
}

void KeloUsdValue::setColor(const KUtils::Color& color) { setBytes(COLOR, &color, sizeof color); }
void KeloUsdValue::setAColor(const KUtils::AColor& color) { setBytes(ACOLOR, &color, sizeof color); }
void KeloUsdValue::setMatrix(const KUtils::Matrix& matrix) { setBytes(MATRIX, &matrix, sizeof matrix); }

void KeloUsdValue::setTransform(const KUtils::TraceTransform& transform) {
    setBytes(TRANSFORM, &transform, sizeof transform);
}

void KeloUsdValue::setList(const Kelo::KUtils::ValueRefList& list) { setShared(LIST, list); }
void KeloUsdValue::setVectorList(const SharedArray<KUtils::Vector>& list) { setShared(LISTVECTOR, list); }
void KeloUsdValue::setIntList(const SharedArray<std::int32_t>& list) { setShared(LISTINT, list); }
void KeloUsdValue::setFloatList(const SharedArray<float>& list) { setShared(LISTFLOAT, list); }
void KeloUsdValue::setDoubleList(const SharedArray<double>& list) { setShared(LISTDOUBLE, list); }

void KeloUsdValue::setTransformList(const SharedArray<KUtils::TraceTransform>& list) {
    setShared(LISTTRANSFORM, list);
}

void KeloUsdValue::setStringList(const SharedArray<CharString>& list) {
    SharedArray<CharString> shared(list);
    release();
    std::construct_at(&at<CharString>(kSecondText));
    std::construct_at(&at<SharedArray<CharString>>(kStringListArray), std::move(shared));
    _kind = LISTSTRING;
}

void KeloUsdValue::setString(const CharString& text) {
    CharString shared(text);
    release();
    std::construct_at(&at<CharString>(0), std::move(shared));
    std::construct_at(&at<CharString>(kSecondText));
    _kind = STRING;
}

void KeloUsdValue::setObjectId(Plugin* handle, const CharString& output) {
    CharString shared(output);
    release();
    at<Plugin*>(0) = handle;
    std::construct_at(&at<CharString>(kSecondText), std::move(shared));
    _kind = OBJECTID;
}

void KeloUsdValue::assign(const KeloUsdValue& other) {
    switch (other._kind) {
        case NUMBER:
        case VECTOR:
        case MATRIX:
        case COLOR:
        case ACOLOR:
        case TRANSFORM:
        case OBJECT: {
            // Read the source before releasing: it may be this value.
            unsigned char bytes[sizeof _payload];
            std::memcpy(bytes, other._payload, sizeof bytes);
            setBytes(static_cast<Kind>(other._kind), bytes, sizeof bytes);
            break;
        }
        case LIST: setList(other.getList()); break;
        case LISTVECTOR: setVectorList(other.getVectorList()); break;
        case LISTINT: setIntList(other.getIntList()); break;
        case LISTCOLOR: setShared(LISTCOLOR, other.getColorList()); break;
        case LISTFLOAT: setFloatList(other.getFloatList()); break;
        case LISTDOUBLE: setDoubleList(other.getDoubleList()); break;
        case LISTTRANSFORM: setTransformList(other.getTransformList()); break;
        case LISTSTRING: {
            CharString second = other.getSecondString();
            setStringList(other.getStringList());
            at<CharString>(kSecondText) = std::move(second);
            break;
        }
        case STRING: {
            CharString second = other.getSecondString();
            setString(other.getString());
            at<CharString>(kSecondText) = std::move(second);
            break;
        }
        case OBJECT_NAME:
            setString(other.getString());
            _kind = OBJECT_NAME;
            break;
        case OBJECTID:
        case RUNTIMEVALUE: {
            const PluginOutputRef ref{other.at<Plugin*>(0), other.at<CharString>(kSecondText)};
            setObjectId(ref.handle, ref.output);
            _kind = other._kind;
            break;
        }
        default: release(); break;
    }
}

double KeloUsdValue::getNumber() const noexcept { return _kind == NUMBER ? at<double>(0) : 0.0; }

std::int32_t KeloUsdValue::getInt() const noexcept { return static_cast<std::int32_t>(getNumber()); }

KUtils::Object* KeloUsdValue::getObject() const noexcept {
    return _kind == OBJECT ? at<KUtils::Object*>(0) : nullptr;
}

KUtils::Vector KeloUsdValue::getVector() const noexcept {
    if (_kind != VECTOR) return {};
    const double* wide = &at<double>(0);
    return {static_cast<float>(wide[0]), static_cast<float>(wide[1]), static_cast<float>(wide[2])};
}

KUtils::Color KeloUsdValue::getColor() const noexcept {
    if (_kind == ACOLOR) return at<KUtils::AColor>(0).color;
    return _kind == COLOR ? at<KUtils::Color>(0) : KUtils::Color{};
}

KUtils::AColor KeloUsdValue::getAColor() const noexcept {
    if (_kind == ACOLOR) return at<KUtils::AColor>(0);
    return _kind == COLOR ? KUtils::AColor{at<KUtils::Color>(0), 1.0f} : KUtils::AColor{};
}

KUtils::Matrix KeloUsdValue::getMatrix() const noexcept {
    if (_kind == MATRIX) return at<KUtils::Matrix>(0);
    return _kind == TRANSFORM ? at<KUtils::TraceTransform>(0).m : KUtils::Matrix{};
}

KUtils::TraceTransform KeloUsdValue::getTransform() const noexcept {
    KUtils::TraceTransform transform{};
    if (_kind == TRANSFORM) std::memcpy(&transform, _payload, sizeof transform);
    else if (_kind == MATRIX) std::memcpy(&transform.m, _payload, sizeof transform.m);
    return transform;
}

Kelo::KUtils::ValueRefList KeloUsdValue::getList() const noexcept { return sharedOf<KeloUsdValue>(LIST); }
SharedArray<KUtils::Vector> KeloUsdValue::getVectorList() const noexcept { return sharedOf<KUtils::Vector>(LISTVECTOR); }
SharedArray<std::int32_t> KeloUsdValue::getIntList() const noexcept { return sharedOf<std::int32_t>(LISTINT); }
SharedArray<KUtils::Color> KeloUsdValue::getColorList() const noexcept { return sharedOf<KUtils::Color>(LISTCOLOR); }
SharedArray<float> KeloUsdValue::getFloatList() const noexcept { return sharedOf<float>(LISTFLOAT); }
SharedArray<double> KeloUsdValue::getDoubleList() const noexcept { return sharedOf<double>(LISTDOUBLE); }

SharedArray<KUtils::TraceTransform> KeloUsdValue::getTransformList() const noexcept {
    return sharedOf<KUtils::TraceTransform>(LISTTRANSFORM);
}

SharedArray<CharString> KeloUsdValue::getStringList() const noexcept {
    return _kind == LISTSTRING ? at<SharedArray<CharString>>(kStringListArray) : SharedArray<CharString>();
}

CharString KeloUsdValue::getString() const noexcept {
    return _kind == STRING || _kind == OBJECT_NAME ? at<CharString>(0) : CharString();
}

CharString KeloUsdValue::getSecondString() const noexcept {
    return _kind == STRING || _kind == LISTSTRING ? at<CharString>(kSecondText) : CharString();
}

KeloUsdValue::PluginOutputRef KeloUsdValue::getObjectId() const noexcept {
    if (_kind != OBJECTID) return {};
    return {at<Plugin*>(0), at<CharString>(kSecondText)};
}

KeloUsdValue::PluginOutputRef KeloUsdValue::getRuntimeValue() const noexcept {
    if (_kind != RUNTIMEVALUE) return {};
    return {at<Plugin*>(0), at<CharString>(kSecondText)};
}
