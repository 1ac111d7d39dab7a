// Renderer plug-in parameters that read a USD attribute on demand, at the
// time the renderer asks for, instead of holding a copy of its value. Each
// keeps one cached sample: repeated reads at one time, and every read of an
// attribute that cannot vary in time, answer from the cache without touching
// USD or taking the parameter's lock.
#pragma once

#include "usdprovider/usd_param_base.h"

#include <kutils/system/locks.h>
#include <kutils/params/def_params.h>

#include "pxr/usd/usd/attribute.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace KUtils {

class UsdIntParam final : public UsdCachedParam<int, kParamInt> {
public:
    using UsdCachedParam::UsdCachedParam;
    void readAt(double time) override;
    int getInt(int, double time) override { return valueAt(time); }
    float getFloat(int, double time) override { return static_cast<float>(valueAt(time)); }
};

// Answers the attribute's value; `fallback` without a readable one.
class UsdBoolParam final : public UsdCachedParam<bool, kParamBool> {
public:
    UsdBoolParam(const char* name, const PXR_NS::UsdAttribute& attribute, bool fallback = false)
        : UsdCachedParam(name, attribute, fallback), _fallback(fallback) {}
    void readAt(double time) override;
    int getBool(int, double time) override { return valueAt(time) ? 1 : 0; }
    int getInt(int index, double time) override { return getBool(index, time); }

private:
    bool _fallback;
};

// Answers its value times `scale`; without a readable value, `defaultValue`
// times `scale`.
class UsdFloatParam final : public UsdCachedParam<float, kParamFloat> {
public:
    UsdFloatParam(const char* name, const PXR_NS::UsdAttribute& attribute, float defaultValue, float scale = 1.0f)
        : UsdCachedParam(name, attribute, defaultValue), scale(scale), _default(defaultValue) {}
    void readAt(double time) override;
    float getFloat(int, double time) override { return valueAt(time) * scale; }
    int getInt(int index, double time) override { return truncToInt(getFloat(index, time)); }
    int getBool(int index, double time) override;
    float scale;

private:
    const float _default;
};

class UsdDoubleParam final : public UsdCachedParam<double, kParamDouble> {
public:
    using UsdCachedParam::UsdCachedParam;
    void readAt(double time) override;
    double getDouble(int, double time) override { return valueAt(time) * scale; }
    int getInt(int index, double time) override { return truncToInt(getDouble(index, time)); }
    int getBool(int index, double time) override;
    double scale = 1.0;
};

// White until read and when the attribute has no value.
// Answers the attribute's colour, `fallback` (white unless given) without a
// readable one. Given the switch and temperature attributes of a light, the
// colour is tinted by the black body of that temperature while the switch is on.
class UsdColorParam final : public UsdCachedParam<Color, kParamColor> {
public:
    struct Temperature {
        PXR_NS::UsdAttribute enabled;
        PXR_NS::UsdAttribute kelvin;
    };
    UsdColorParam(const char* name, const PXR_NS::UsdAttribute& attribute, Color fallback = {1.0f, 1.0f, 1.0f},
                  Temperature temperature = {})
        : UsdCachedParam(name, attribute, fallback), _fallback(fallback), _temperature(std::move(temperature)) {}
    void readAt(double time) override;
    Color getColor(int, double time) override { return valueAt(time); }
    AColor getAColor(int, double time) override { return {valueAt(time), 1.0f}; }

private:
    Color _fallback;
    Temperature _temperature;
};

class UsdAColorParam final : public UsdCachedParam<AColor, kParamAColor> {
public:
    UsdAColorParam(const char* name, const PXR_NS::UsdAttribute& attribute)
        : UsdCachedParam(name, attribute, AColor{{1.0f, 1.0f, 1.0f}, 1.0f}) {}
    void readAt(double time) override;
    AColor getAColor(int, double time) override { return valueAt(time); }
    Color getColor(int, double time) override { return valueAt(time).color; }
};

class UsdVectorParam final : public UsdCachedParam<Vector, kParamVector> {
public:
    using UsdCachedParam::UsdCachedParam;
    void readAt(double time) override;
    Vector getVector(int, double time) override { return valueAt(time); }
};

class UsdMatrixParam final : public UsdCachedParam<Matrix, kParamMatrix> {
public:
    UsdMatrixParam(const char* name, const PXR_NS::UsdAttribute& attribute)
        : UsdCachedParam(name, attribute, Matrix::identity()) {}
    void readAt(double time) override;
    Matrix getMatrix(int, double time) override { return valueAt(time); }
};

class UsdTransformParam final : public UsdCachedParam<DoubleTransform, kParamTransform> {
public:
    UsdTransformParam(const char* name, const PXR_NS::UsdAttribute& attribute)
        : UsdCachedParam(name, attribute, DoubleTransform{Matrix::identity(), {}}) {}
    void readAt(double time) override;
    DoubleTransform getTransform(int, double time) override { return valueAt(time); }
};

// Texts: strings and asset paths.
class UsdTextParam : public UsdCachedParam<std::string, kParamString> {
public:
    using UsdCachedParam::UsdCachedParam;
    const char* getString(int, double time) override {
        return answerAt(time, [this] { return _texts.keep(_value); });
    }

private:
    HandedOutTexts _texts;
};

// A failed read keeps the text read before.
class UsdStringParam final : public UsdTextParam {
public:
    using UsdTextParam::UsdTextParam;
    void readAt(double time) override;
};

class UsdAssetParam final : public UsdTextParam {
public:
    using UsdTextParam::UsdTextParam;
    void readAt(double time) override;
};

// A token read as its text, or, for an integer parameter, as the number its
// text begins with.
class UsdTokenParam final : public UsdCachedParam<PXR_NS::TfToken, kParamString> {
public:
    UsdTokenParam(const char* name, const PXR_NS::UsdAttribute& attribute, bool asInteger)
        : UsdCachedParam(name, attribute), _asInteger(asInteger) {}
    void readAt(double time) override;
    int getType(int, double) override { return _asInteger ? kParamInt : kParamString; }
    // Null for the empty text and in integer mode.
    const char* getString(int, double time) override;
    int getInt(int, double time) override;

private:
    const bool _asInteger;
    HandedOutTexts _texts;
};

// A list parameter: a shared renderer list, read in full at a time. A failed
// read keeps the elements read before; a read of the same length rewrites
// them in place, one of another length makes a new list, so copies handed
// out earlier keep theirs.
template <class Element, int TypeCode>
class UsdListParam : public UsdCachedParam<SharedArray<Element>, TypeCode> {
public:
    using UsdCachedParam<SharedArray<Element>, TypeCode>::UsdCachedParam;
    int getCount(double time) override {
        return this->answerAt(time, [this] { return this->_value.count(); });
    }

protected:
    // A copy of element `index` at `time`.
    Element elementAt(int index, double time) {
        return this->answerAt(time, [this, index] { return this->_value[index]; });
    }
};

class UsdIntListParam final : public UsdListParam<int, kParamInt> {
public:
    using UsdListParam::UsdListParam;
    void readAt(double time) override;
    int getInt(int index, double time) override { return elementAt(index, time); }
    SharedArray<int> getIntList(double time) override { return valueAt(time); }
};

class UsdBoolListParam final : public UsdListParam<int, kParamInt> {
public:
    using UsdListParam::UsdListParam;
    void readAt(double time) override;
    int getInt(int index, double time) override { return elementAt(index, time); }
    SharedArray<int> getIntList(double time) override { return valueAt(time); }
};

// Elements are value × scale + offset.
class UsdFloatListParam final : public UsdListParam<float, kParamFloat> {
public:
    UsdFloatListParam(const char* name, const PXR_NS::UsdAttribute& attribute, float scale = 1.0f,
                      float offset = 0.0f)
        : UsdListParam(name, attribute), scale(scale), offset(offset) {}
    void readAt(double time) override;
    float getFloat(int index, double time) override { return elementAt(index, time); }
    SharedArray<float> getFloatList(double time) override { return valueAt(time); }
    float scale;
    float offset;
};

class UsdDoubleListParam final : public UsdListParam<double, kParamDouble> {
public:
    using UsdListParam::UsdListParam;
    void readAt(double time) override;
    double getDouble(int index, double time) override { return elementAt(index, time); }
    SharedArray<double> getDoubleList(double time) override { return valueAt(time); }
    double scale = 1.0;
    double offset = 0.0;
};

class UsdColorListParam final : public UsdListParam<Color, kParamColor> {
public:
    UsdColorListParam(const char* name, const PXR_NS::UsdAttribute& attribute, float scale = 1.0f)
        : UsdListParam(name, attribute), scale(scale) {}
    void readAt(double time) override;
    Color getColor(int index, double time) override { return elementAt(index, time); }
    AColor getAColor(int index, double time) override { return {elementAt(index, time), 1.0f}; }
    SharedArray<Color> getColorList(double time) override { return valueAt(time); }
    float scale;
};

// Reports the vector code (4): a list of vectors is a list of that type.
class UsdVectorListParam final : public UsdListParam<Vector, kParamVector> {
public:
    using UsdListParam::UsdListParam;
    void readAt(double time) override;
    Vector getVector(int index, double time) override { return elementAt(index, time); }
    SharedArray<Vector> getVectorList(double time) override { return valueAt(time); }
};

class UsdMatrixListParam final : public UsdListParam<Matrix, kParamMatrix> {
public:
    using UsdListParam::UsdListParam;
    void readAt(double time) override;
    Matrix getMatrix(int index, double time) override { return elementAt(index, time); }
};

class UsdTransformListParam final : public UsdListParam<DoubleTransform, kParamTransform> {
public:
    using UsdListParam::UsdListParam;
    void readAt(double time) override;
    DoubleTransform getTransform(int index, double time) override { return elementAt(index, time); }
    SharedArray<DoubleTransform> getTransformList(double time) override { return valueAt(time); }
};

// Texts in a shared list; an element's text is null when it is empty.
class UsdTextListParam : public UsdListParam<CharString, kParamString> {
public:
    using UsdListParam::UsdListParam;
    const char* getString(int index, double time) override;
    SharedArray<CharString> getStringList(double time) override { return valueAt(time); }

protected:
    HandedOutTexts _texts;
};

class UsdStringListParam final : public UsdTextListParam {
public:
    using UsdTextListParam::UsdTextListParam;
    void readAt(double time) override;
};

// Also read as numbers: each text's leading integer.
class UsdTokenListParam final : public UsdTextListParam {
public:
    using UsdTextListParam::UsdTextListParam;
    void readAt(double time) override;
    // The first text's number, read at time 0 whatever is asked.
    int getInt(int index, double time) override;
    SharedArray<int> getIntList(double time) override;
};

// The integer a text begins with (after blanks, with a sign), 0 when there is
// none or the text is null.
int leadingInteger(const char* text);

}  // namespace KUtils
