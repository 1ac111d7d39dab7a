#pragma once
// The options as a render core holds them: declared once per test process in
// one shared manager, as the render hub does, and helpers to set and read
// them by key.

#include <gtest/gtest.h>

#include <string>

#include "kldx/options/option_values.h"
#include "kldx/options/post_process_options.h"
#include "kldx/options/renderer_options.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace kldx::options_test {

inline PropertyDescriptionsManager& sharedManager() {
  static PropertyDescriptionsManager manager;
  static const bool declared = [] {
    RendererOptionsImpl::createRendererOptionsPropertyDescs(manager);
    PostProcessOptionsImpl::createPostProcessOptionsPropertyDescs(manager);
    return true;
  }();
  (void)declared;
  return manager;
}

inline Property& option(PropertyList& list, const std::string& key) {
  Property* p = list.find(key.c_str());
  if (p == nullptr) throw std::runtime_error("no option " + key);
  return *p;
}

inline bool available(PropertyList& list, const std::string& key) {
  return (option(list, key).flags() & Property::Active) != 0;
}

inline void set(PropertyList& list, const std::string& key, const Variant& value) {
  option(list, key).setValue(value);
}

// A value of the option's own kind: bool, int or float from a number.
inline Variant valueFor(const Property& p, double v) {
  switch (p.desc().type) {
    case Variant::Type::Bool: return boolValue(v != 0.0);
    case Variant::Type::Int: return intValue(static_cast<int32_t>(v));
    default: return floatValue(static_cast<float>(v));
  }
}

// Options of a fresh render core: created and reset to their defaults.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    renderer.resetToDefaults();
    post.resetToDefaults();
  }

  RendererOptions renderer{sharedManager()};
  PostProcessOptions post{sharedManager()};
  PropertyList& rlist = renderer.properties();
  PropertyList& plist = post.properties();
};

}  // namespace kldx::options_test
