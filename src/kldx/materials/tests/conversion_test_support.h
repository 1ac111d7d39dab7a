#pragma once
// What the conversion tests share: scene text over the placeholder
// plug-ins, a material manager without devices, a conversion context of
// scene key 1 and asset key 0, and a log capture.
#include <gtest/gtest.h>

#include "kldx/convert/tests/stub_scene_fixture.h"
#include "kldx/materials/material_manager.h"
#include "kldx/params/plugin_conversion_context.h"
#include "kldx/shading/shading_graph_manager.h"
#include "kutils/containers/string_pool.h"
#include "render_log_capture.h"

namespace kldx_test {

class ConversionTest : public StubSceneTest {
 protected:
  ConversionTest() {
    context.owner = 1;
    context.ownerSub = 0;
  }

  KUtils::StringPool strings;
  kldx::ShadingGraphManager graphs;
  kldx::MaterialManager manager{{}, strings, nullptr, &graphs};
  kldx::PluginConversionContext context;
  LogCapture log;
};

}  // namespace kldx_test
