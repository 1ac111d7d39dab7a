#pragma once
// The application on the program's own renderer, with the bundled sample
// loaded or without a scene, for tests that reach the real GPU scene
// through the application.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/render/viewport/core_viewport_rendering.h"
#include "app_fixture.h"
#include "kldx/hub/core/tirsel_core.h"
#include "kldx/scene/scene.h"
#include "kldx/scene/rendering/scene_rendering.h"
#include "test_paths.h"

// The application on the program's own renderer, with no scene loaded.
class CoreRendererAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // An application with a window asks for the agreements at its first start.
    if (!headless) acceptAgreements();
    renderer = dynamic_cast<CoreViewportRendering*>(makeAppOnSystemRenderer(headless));
    ASSERT_TRUE(renderer);
  }

  kldx::Scene& scene() { return dynamic_cast<kldx::SceneRenderingAdapter&>(*renderer->core().scene).scene(); }
  // One idle tick once the GPU has finished the frame in flight: the tick
  // then renders a frame instead of leaving its turn to the window's input.
  void frameTick() {
    while (renderer->frameInFlight()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app->onIdleTick();
  }

  CoreViewportRendering* renderer = nullptr;
  // False in suites that check what the window's frames present.
  bool headless = true;
};

class SampleSceneAppTest : public CoreRendererAppTest {
 protected:
  void SetUp() override {
    CoreRendererAppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(app->loadScene(SAMPLE_SCENE));
  }
  // The last node of that name; -1 for none.
  int32_t nodeNamed(const char* name) {
    int32_t found = -1;
    for (int32_t id = 0; id < scene().tree.nodeCount(); ++id)
      if (const KUtils::CharString own = scene().tree.getName(id); own.ptr() && std::string(own.ptr()) == name)
        found = id;
    return found;
  }
};
