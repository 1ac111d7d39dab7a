// A type-erased value. Copies share the held object, which never changes
// while held, so copying a value of any size costs a reference count.
#pragma once

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/vt/typeName.h"
#include "pxr/base/vt/types.h"
#include "pxr/pxr.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>

// Wraps an object of any type in a shared, constant holder and reaches it again through virtual
// calls or an exact type check. Construction goes through _Hold, which builds the holder in place
// or, for the listed types, calls into the library. Reading goes through IsHolding and then
// UncheckedGet; Get and GetWithDefault join the two. Cast tries the conversions of _CastTo and
// wraps the result in a new value. Nothing writes to a holder after construction, which is what
// lets copies share it.
PXR_NAMESPACE_OPEN_SCOPE

// The value types a stage reads and writes, with the names they go by. Their
// holders are made once, in the library, rather than in every source that
// stores such a value: a holder brings its reference-count block, hashing,
// comparison and printing, which for all of them together is much of a
// value-handling source's compile time.
#define VT_PREBUILT_VALUE_TYPES(X) \
    X(bool, "bool") \
    X(char, "char") \
    X(unsigned char, "unsigned char") \
    X(int, "int") \
    X(unsigned int, "unsigned int") \
    X(int64_t, "long") \
    X(uint64_t, "unsigned long") \
    X(GfHalf, "GfHalf") \
    X(float, "float") \
    X(double, "double") \
    X(std::string, "string") \
    X(TfToken, "TfToken") \
    X(GfVec2i, "GfVec2i") \
    X(GfVec2h, "GfVec2h") \
    X(GfVec2f, "GfVec2f") \
    X(GfVec2d, "GfVec2d") \
    X(GfVec3i, "GfVec3i") \
    X(GfVec3h, "GfVec3h") \
    X(GfVec3f, "GfVec3f") \
    X(GfVec3d, "GfVec3d") \
    X(GfVec4i, "GfVec4i") \
    X(GfVec4h, "GfVec4h") \
    X(GfVec4f, "GfVec4f") \
    X(GfVec4d, "GfVec4d") \
    X(GfQuath, "GfQuath") \
    X(GfQuatf, "GfQuatf") \
    X(GfQuatd, "GfQuatd") \
    X(GfMatrix2d, "GfMatrix2d") \
    X(GfMatrix3d, "GfMatrix3d") \
    X(GfMatrix4d, "GfMatrix4d")

#define VT_NAME_PREBUILT_TYPE(T, NAME) VT_TYPE_NAME(T, NAME);
VT_PREBUILT_VALUE_TYPES(VT_NAME_PREBUILT_TYPE)
#undef VT_NAME_PREBUILT_TYPE

template <class T>
inline constexpr bool Vt_IsPrebuiltHeld = false;
// Marks the type and its array together. The marks must be seen before _Hold is first instantiated
// for a type, so the list is expanded ahead of VtValue.
#define VT_MARK_PREBUILT_TYPE(T, NAME)                       \
    template <>                                             \
    inline constexpr bool Vt_IsPrebuiltHeld<T> = true;      \
    template <>                                             \
    inline constexpr bool Vt_IsPrebuiltHeld<VtArray<T>> = true;
VT_PREBUILT_VALUE_TYPES(VT_MARK_PREBUILT_TYPE)
#undef VT_MARK_PREBUILT_TYPE

template <class T>
struct Vt_IsArray : std::false_type {};
template <class T>
struct Vt_IsArray<VtArray<T>> : std::true_type {};

class VT_API VtValue {
public:
    VtValue() noexcept = default;
    // The constraint keeps a value from being wrapped in another: for a non-const VtValue this
    // template would otherwise be a better match than the copy constructor.
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, VtValue>)
    VtValue(T&& value) : _holder(_Hold<std::decay_t<T>>(std::forward<T>(value))) {}
    // Makes a literal such as "abc" be held as a std::string, so IsHolding<std::string>() is true
    // for it. The text must not be null.
    VtValue(const char* text) : VtValue(std::string(text)) {}

    template <class T>
    static VtValue Take(T& value) {
        // The caller's object is left moved-from, so it should be assigned again before its
        // contents are relied on.
        return VtValue(std::move(value));
    }

    bool IsEmpty() const noexcept { return !_holder; }
    template <class T>
    bool IsHolding() const noexcept {
        // The match is exact, without conversions: a value made from 1 holds int and is neither a
        // float nor an int64_t here.
        return _holder && _holder->Type() == typeid(T);
    }
    const std::type_info& GetTypeid() const noexcept { return _holder ? _holder->Type() : typeid(void); }
    // "float", "GfVec3f", "VtArray<int>"; "void" when empty.
    std::string GetTypeName() const { return _holder ? _holder->TypeName() : "void"; }
    bool IsArrayValued() const noexcept { return _holder && _holder->IsArray(); }
    std::size_t GetArraySize() const noexcept { return _holder ? _holder->ArraySize() : 0; }

    template <class T>
    const T& UncheckedGet() const noexcept {
        // The cast is unchecked, so the caller must know that T is the held type. The reference
        // lasts only while some value still shares this holder.
        return static_cast<const _HolderT<T>*>(_holder.get())->value;
    }
    // The held value, or (with a coding error) a value-initialised T.
    template <class T>
    const T& Get() const {
        if (IsHolding<T>()) return UncheckedGet<T>();
        // Static, because the function returns a reference that has to outlive the call; there is
        // one such object for each T.
        static const T zero{};
        TF_CODING_ERROR("Attempted to get value of type '%s' from VtValue holding '%s'",
                        Vt_TypeName<T>::Get().c_str(), GetTypeName().c_str());
        return zero;
    }
    template <class T>
    T GetWithDefault(const T& fallback = T()) const {
        // Returns a copy, since the fallback may be a temporary that is gone after the call.
        return IsHolding<T>() ? UncheckedGet<T>() : fallback;
    }

    // Conversions: string and token either way, between arithmetic types,
    // between vectors of one dimension, and between quaternions.
    template <class T>
    VtValue Cast() const {
        if (auto converted = _CastTo<T>()) return VtValue(std::move(*converted));
        return VtValue();
    }
    template <class T>
    bool CanCast() const {
        // Carries out the whole conversion and drops the result, so testing before Cast does the
        // work twice; an empty result of Cast tells the same.
        return _CastTo<T>().has_value();
    }
    template <class T>
    static VtValue Cast(const VtValue& value) {
        return value.Cast<T>();
    }

    std::size_t GetHash() const noexcept { return _holder ? _holder->Hash() : 0; }

    // Templates, so that nothing converts to a value just to be compared.
    template <std::same_as<VtValue> V>
    friend bool operator==(const V& a, const V& b) {
        // Also covers two empty values. The type test below has to come before Equal, which casts
        // the other holder without checking; it also makes an int 1 differ from a float 1.
        if (a._holder == b._holder) return true;
        if (!a._holder || !b._holder || a._holder->Type() != b._holder->Type()) return false;
        return a._holder->Equal(*b._holder);
    }
    template <std::same_as<VtValue> V, class T>
        requires(!std::is_same_v<T, VtValue>)
    friend bool operator==(const V& a, const T& b) {
        return a.template IsHolding<T>() && a.template UncheckedGet<T>() == b;
    }

    template <std::same_as<VtValue> V>
    friend std::ostream& operator<<(std::ostream& out, const V& value) {
        if (value._holder) value._holder->Stream(out);
        return out;
    }

private:
    struct _Holder {
        virtual ~_Holder() = default;
        virtual const std::type_info& Type() const noexcept = 0;
        virtual std::string TypeName() const = 0;
        virtual bool Equal(const _Holder& other) const = 0;
        virtual std::size_t Hash() const noexcept = 0;
        virtual bool IsArray() const noexcept = 0;
        virtual std::size_t ArraySize() const noexcept = 0;
        virtual void Stream(std::ostream& out) const = 0;
    };

    template <class T>
    struct _HolderT final : _Holder {
        template <class U>
        explicit _HolderT(U&& v) : value(std::forward<U>(v)) {}
        const std::type_info& Type() const noexcept override { return typeid(T); }
        std::string TypeName() const override { return Vt_TypeName<T>::Get(); }
        // A type without operator== equals only its own holder: copies of one value compare equal,
        // two values built separately do not.
        bool Equal(const _Holder& other) const override {
            if constexpr (std::equality_comparable<T>)
                return value == static_cast<const _HolderT&>(other).value;
            else
                return this == &other;
        }
        // A type with no hash gives 0. That still agrees with Equal, but such values all collide
        // in a hash table.
        std::size_t Hash() const noexcept override {
            if constexpr (requires { hash_value(value); })
                return hash_value(value);
            else if constexpr (requires { std::hash<T>()(value); })
                return std::hash<T>()(value);
            else if constexpr (std::is_same_v<T, GfHalf>)
                return std::hash<float>()(static_cast<float>(value));
            else
                return 0;
        }
        bool IsArray() const noexcept override { return Vt_IsArray<T>::value; }
        std::size_t ArraySize() const noexcept override {
            if constexpr (Vt_IsArray<T>::value)
                return value.size();
            else
                return 0;
        }
        void Stream(std::ostream& out) const override {
            if constexpr (std::is_same_v<T, bool>)
                out << (value ? "true" : "false");
            else if constexpr (requires { out << value; })
                out << value;
            else
                out << '<' << TypeName() << '>';
        }
        T value;
    };

    // Defined in the library for the prebuilt types only.
    template <class D>
    static std::shared_ptr<const _Holder> _HoldCopy(const D& value);
    template <class D>
    static std::shared_ptr<const _Holder> _HoldMove(D&& value);

    template <class D, class U>
    static std::shared_ptr<const _Holder> _Hold(U&& value) {
        // U is the plain type D only for a non-const rvalue; for an lvalue it is a reference and
        // for a const rvalue it is const, and both of those are copied.
        if constexpr (!Vt_IsPrebuiltHeld<D>)
            return std::make_shared<const _HolderT<D>>(std::forward<U>(value));
        else if constexpr (std::is_same_v<U, D>)
            return _HoldMove<D>(std::move(value));
        else
            return _HoldCopy<D>(value);
    }

    template <class T>
    static constexpr bool _IsScalar = std::is_arithmetic_v<T> || std::is_same_v<T, GfHalf>;

    template <class To, class From>
    static To _Convert(const From& from) {
        // A half on either side passes through float, so a double becomes a float before it
        // becomes a half.
        if constexpr (std::is_same_v<From, GfHalf> || std::is_same_v<To, GfHalf>)
            return static_cast<To>(static_cast<float>(from));
        else
            return static_cast<To>(from);
    }

    template <class To, class... From>
    std::optional<To> _ScalarFrom() const {
        // The held type matches at most one entry of the list, so at most one step assigns. For a
        // held double 2.75 and To = int only the double step runs and gives 2. A held short is not
        // listed and leaves the result empty.
        std::optional<To> result;
        ((IsHolding<From>() ? (void)(result = _Convert<To>(UncheckedGet<From>())) : void()), ...);
        return result;
    }

    // The held type itself comes first and needs no conversion. The branches are chosen at compile
    // time because names such as T::dimension exist only in some types. Arrays match none of them:
    // a held VtFloatArray does not become a VtDoubleArray.
    template <class T>
    std::optional<T> _CastTo() const {
        if (IsHolding<T>()) return UncheckedGet<T>();
        if constexpr (std::is_same_v<T, TfToken>) {
            if (IsHolding<std::string>()) return TfToken(UncheckedGet<std::string>());
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (IsHolding<TfToken>()) return UncheckedGet<TfToken>().GetString();
        } else if constexpr (_IsScalar<T>) {
            return _ScalarFrom<T, bool, char, unsigned char, int, unsigned int, int64_t, uint64_t, GfHalf, float,
                               double>();
        } else if constexpr (requires { T::dimension; typename T::ScalarType; }) {
            constexpr std::size_t N = T::dimension;
            std::optional<T> result;
            // The null pointers passed below only carry the scalar type S and are never read. With
            // T = GfVec3f, N is 3, so a held GfVecT<double, 3> is found by the double call, while
            // a vector of two or four components matches no call.
            auto from = [&]<class S>(S*) {
                if (IsHolding<GfVecT<S, N>>()) result = T(UncheckedGet<GfVecT<S, N>>());
            };
            from(static_cast<int*>(nullptr));
            from(static_cast<GfHalf*>(nullptr));
            from(static_cast<float*>(nullptr));
            from(static_cast<double*>(nullptr));
            return result;
        } else if constexpr (requires { typename T::ImaginaryType; }) {
            if (IsHolding<GfQuath>()) return T(UncheckedGet<GfQuath>());
            if (IsHolding<GfQuatf>()) return T(UncheckedGet<GfQuatf>());
            if (IsHolding<GfQuatd>()) return T(UncheckedGet<GfQuatd>());
        }
        return std::nullopt;
    }

    // Null means empty.
    std::shared_ptr<const _Holder> _holder;
};

inline std::size_t hash_value(const VtValue& value) noexcept { return value.GetHash(); }

PXR_NAMESPACE_CLOSE_SCOPE
