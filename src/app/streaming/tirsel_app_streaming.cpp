// A remote viewer's stream input, moving the camera on the GUI thread.

#include "app/streaming/app_streaming.h"
#include "app/streaming/stream_navigation_input.h"
#include "app/tirsel_app.h"
#include "props/scene_props.h"

void TirselApp::applyStreamingInput(const StreamLib::StreamInputRecord& record) {
  if (inputBlocked(false)) return;
  const std::optional<StreamNavigationInput> input = streamNavigationInput(record, interactiveResolution());
  if (!input) return;
  if (navigator) navigator->handleStreamInput(*input);
  appStreaming->noteInput(record);
  // The record's keys are the remote viewer's held keys as they are now.
  constexpr uint32_t kAllMovementBits = 0x1ff;
  renderer->setCameraMotionKeys(kAllMovementBits, false);
  if (const uint32_t held = streamMovementBits(record, sceneProperties->camCollisionsCORE()); held != 0)
    renderer->setCameraMotionKeys(held, true);
}
