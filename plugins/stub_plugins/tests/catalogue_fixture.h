/*
 * Lets catalogue tests state expected declarations as rows of data and check them against the
 * loaded library. Factories such as floatIs and metaHas each return a DefCheck holding one
 * expectation; expectSpotCases finds the parameter, compares kind and count unless a wildcard is
 * given, then runs that check.
 */
#pragma once
// What the catalogue tests share: the library loaded once per suite, and
// tables of declarations checked by kind, count and one further property.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "loaded_library.h"

namespace stub_test {

using namespace KUtils;

class LibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loaded_ = new LoadedLibrary(); }
  static void TearDownTestSuite() {
    delete loaded_;
    loaded_ = nullptr;
  }
  // A fatal failure here makes the framework skip the test body, so tests can use the library
  // without checking it.
  void SetUp() override { ASSERT_NE(loaded_->library, nullptr); }

  static KeloPluginDesc* desc(const char* name) { return loaded_->desc(name); }
  // The type must be listed, since the descriptor is dereferenced directly; def below answers null
  // for an unknown type.
  static const KeloParameterListDesc& params(const char* type) { return *desc(type)->getParamListDesc(); }
  static const KeloParamDef* def(const char* type, const char* param) {
    KeloPluginDesc* d = desc(type);
    return d ? d->getParamListDesc()->findParamDef(param) : nullptr;
  }

  static inline LoadedLibrary* loaded_ = nullptr;
};

// One further check of a definition.
using DefCheck = std::function<void(const KeloParamDef&)>;

// The declared default in one field.
template <class T>
DefCheck defaultIs(T KeloParamDefault::*field, T v) {
  // Compares with ==, so floats must match exactly. A text field would compare addresses, which is
  // why textIs goes through expectText.
  return [field, v](const KeloParamDef& d) { EXPECT_EQ(d.defaultValue.*field, v); };
}

inline DefCheck floatIs(float v) { return defaultIs(&KeloParamDefault::floatValue, v); }
inline DefCheck doubleIs(double v) { return defaultIs(&KeloParamDefault::doubleValue, v); }
inline DefCheck intIs(int32_t v) { return defaultIs(&KeloParamDefault::intValue, v); }
// A text that may be null: null expects null.
inline void expectText(const char* actual, const char* expected) {
  if (!expected) {
    EXPECT_EQ(actual, nullptr);
  } else {
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual, expected);
  }
}
inline DefCheck textIs(const char* v) {
  return [v](const KeloParamDef& d) { expectText(d.defaultValue.text, v); };
}
inline DefCheck acolorIs(AColor v) { return defaultIs(&KeloParamDefault::acolor, v); }
inline DefCheck colorIs(Color v) { return defaultIs(&KeloParamDefault::color, v); }
inline DefCheck vectorIs(Vector v) { return defaultIs(&KeloParamDefault::vector, v); }
inline DefCheck flagIs(int v) {
  return [v](const KeloParamDef& d) { EXPECT_EQ(d.transformFlag, v); };
}
inline DefCheck accepts(uint64_t v) {
  return [v](const KeloParamDef& d) { EXPECT_EQ(d.acceptedInterface, v); };
}
inline DefCheck noDefault() {
  return [](const KeloParamDef& d) { EXPECT_EQ(d.hasDefault, 0); };
}
inline DefCheck metaIs(const char* v) {
  return [v](const KeloParamDef& d) { expectText(d.meta, v); };
}
inline DefCheck metaHas(const char* part) {
  return [part](const KeloParamDef& d) {
    // Stops before a null meta reaches the std::string constructor.
    ASSERT_NE(d.meta, nullptr);
    EXPECT_NE(std::string(d.meta).find(part), std::string::npos) << d.meta;
  };
}
// Captures the caller's pointer variable by reference, so it may be filled in after the case is
// built, but it must still exist when the check runs. Addresses are compared: the entry at the
// index must be the very definition found by name.
inline DefCheck indexIs(const KeloParameterListDesc* const& list, int index) {
  return [&list, index](const KeloParamDef& d) { EXPECT_EQ(list->getParamDef(index), &d); };
}

inline constexpr int32_t kAnyKind = -1;
// Not -1, because -1 is a real count meaning one value.
inline constexpr int kAnyCount = -2;

struct SpotCase {
  const char* type;
  const char* param;
  int32_t kind;  // or kAnyKind
  int count;     // or kAnyCount
  DefCheck check;
};

// Finds each parameter by name (an alias finds its parameter) and checks it.
inline void expectSpotCases(const LoadedLibrary& loaded, std::span<const SpotCase> cases) {
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + c.param);
    KeloPluginDesc* d = loaded.desc(c.type);
    // A missing type or parameter ends the whole function, leaving later cases unchecked; a wrong
    // kind or count is recorded and the loop goes on.
    ASSERT_NE(d, nullptr);
    const KeloParamDef* p = d->getParamListDesc()->findParamDef(c.param);
    ASSERT_NE(p, nullptr);
    if (c.kind != kAnyKind) {
      EXPECT_EQ(p->type, c.kind);
    }
    if (c.count != kAnyCount) {
      EXPECT_EQ(p->count, c.count);
    }
    // The check is optional; calling an empty std::function would throw.
    if (c.check) c.check(*p);
  }
}

}  // namespace stub_test
