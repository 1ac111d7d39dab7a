// The one value type exchanged through the renderer plug-in interfaces:
// property values of preview objects, plug-in parameter defaults and the
// items of list parameters. Values cross the boundary to the renderer core by
// address, so the layout (a 64-byte payload, the kind at offset 64, 72 bytes
// in all) and the kind numbers are fixed.
//
// Copies never copy list elements or texts: they share the array or text
// block, whose reference counts are atomic. A value itself is used by one
// thread at a time.
#pragma once

#include "kelo/memory.h"

#include <kutils/strings/charstring.h>
#include <kutils/colour/color.h>
#include <kutils/storage/shared_array.h>
#include <kutils/maths/vector.h>

#include <cstddef>
#include <cstdint>

class Plugin;
namespace KUtils {
class Object;
}

class KeloUsdValue;

namespace Kelo::KUtils {
// A shared list of values; the last reference releases every element, last first.
using ValueRefList = ::KUtils::SharedArray<KeloUsdValue>;
}  // namespace Kelo::KUtils

class KELO_API KeloUsdValue {
public:
    enum Kind : std::int32_t {
        UNKNOWN = 0,
        NUMBER = 1,
        LIST = 2,
        VECTOR = 3,
        MATRIX = 4,
        COLOR = 5,
        ACOLOR = 6,
        TRANSFORM = 7,
        LISTVECTOR = 8,
        LISTINT = 9,
        LISTCOLOR = 10,
        LISTFLOAT = 11,
        STRING = 12,
        OBJECT = 13,
        OBJECTID = 14,
        RUNTIMEVALUE = 15,
        LISTSTRING = 16,
        OBJECT_NAME = 17,
        LISTDOUBLE = 18,
        LISTTRANSFORM = 19,
    };
    static constexpr int kKindCount = 20;

    // The kind's name ("NUMBER", ...); "UNSUPPORTED_TYPE" outside 0 to 19.
    static const char* kindName(std::int32_t kind) noexcept;

    // A plug-in reference: the handle (not owned) and the output's name.
    struct PluginOutputRef {
        Plugin* handle = nullptr;
        ::KUtils::CharString output;
    };

    KeloUsdValue() noexcept = default;
    KeloUsdValue(const KeloUsdValue& other) { assign(other); }
    KeloUsdValue& operator=(const KeloUsdValue& other) {
        assign(other);
        return *this;
    }
    ~KeloUsdValue() { release(); }

    void assign(const KeloUsdValue& other);
    // Drops what the payload holds and makes the value "UNKNOWN".
    void release() noexcept;
    std::int32_t kind() const noexcept { return _kind; }

    void setNumber(double number);
    // Each component widened to double.
    void setVector(const ::KUtils::Vector& vector);
    void setColor(const ::KUtils::Color& color);
    void setAColor(const ::KUtils::AColor& color);
    void setMatrix(const ::KUtils::Matrix& matrix);
    void setTransform(const ::KUtils::TraceTransform& transform);
    void setList(const Kelo::KUtils::ValueRefList& list);
    void setVectorList(const ::KUtils::SharedArray<::KUtils::Vector>& list);
    void setIntList(const ::KUtils::SharedArray<std::int32_t>& list);
    void setFloatList(const ::KUtils::SharedArray<float>& list);
    void setDoubleList(const ::KUtils::SharedArray<double>& list);
    void setTransformList(const ::KUtils::SharedArray<::KUtils::TraceTransform>& list);
    void setStringList(const ::KUtils::SharedArray<::KUtils::CharString>& list);
    void setString(const ::KUtils::CharString& text);
    void setObjectId(Plugin* handle, const ::KUtils::CharString& output);

    // Getters never fail: another kind gives the zero result.
    double getNumber() const noexcept;
    // The number truncated toward zero.
    std::int32_t getInt() const noexcept;
    ::KUtils::Object* getObject() const noexcept;
    // A "VECTOR" narrowed back to floats, a "COLOR", an "ACOLOR" (a "COLOR"
    // with alpha 1) and a "MATRIX"; zero for other kinds.
    ::KUtils::Vector getVector() const noexcept;
    ::KUtils::Color getColor() const noexcept;
    ::KUtils::AColor getAColor() const noexcept;
    ::KUtils::Matrix getMatrix() const noexcept;
    // A "MATRIX" gets a zero offset; any other kind the all-zero transform.
    ::KUtils::TraceTransform getTransform() const noexcept;
    Kelo::KUtils::ValueRefList getList() const noexcept;
    ::KUtils::SharedArray<::KUtils::Vector> getVectorList() const noexcept;
    ::KUtils::SharedArray<std::int32_t> getIntList() const noexcept;
    ::KUtils::SharedArray<::KUtils::Color> getColorList() const noexcept;
    ::KUtils::SharedArray<float> getFloatList() const noexcept;
    ::KUtils::SharedArray<double> getDoubleList() const noexcept;
    ::KUtils::SharedArray<::KUtils::TraceTransform> getTransformList() const noexcept;
    ::KUtils::SharedArray<::KUtils::CharString> getStringList() const noexcept;
    // The text of a "STRING" or "OBJECT_NAME".
    ::KUtils::CharString getString() const noexcept;
    // The second text of a "STRING" or "LISTSTRING".
    ::KUtils::CharString getSecondString() const noexcept;
    PluginOutputRef getObjectId() const noexcept;
    PluginOutputRef getRuntimeValue() const noexcept;

private:
    template <class T>
    T& at(std::size_t offset) noexcept;
    template <class T>
    const T& at(std::size_t offset) const noexcept;
    template <class T>
    void setShared(Kind kind, const ::KUtils::SharedArray<T>& list);
    template <class T>
    ::KUtils::SharedArray<T> sharedOf(Kind kind) const noexcept;
    void setBytes(Kind kind, const void* bytes, std::size_t size) noexcept;

    alignas(8) unsigned char _payload[64]{};
    std::int32_t _kind = UNKNOWN;
    [[maybe_unused]] std::int32_t _reserved = 0;  // keeps the layout of 72 bytes
};

static_assert(sizeof(KeloUsdValue) == 72);
