// The in-viewport overlay's content: the developer's debug-texture
// controls, built once per presented frame.
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "app/tirsel_app.h"
#include "kldx/device/tirsel_gui.h"
#include "kldx/hub/frames/element_readback.h"

// Draws immediate-mode controls that read their values from the renderer's options on each call
// and write an option back only when its widget reports a change. The renderer therefore holds the
// texture ids and the split ratio, while the compare switch and the dump request are members here.
void TirselApp::drawDebugTextureOptions() {
  const auto id = [this](const char* name) { return static_cast<int>(renderer->rendererNumber(name).value_or(0)); };
  const auto slider = [](const char* label, int current) -> std::optional<int> {
    constexpr int last = kldx::kLastDebugTexture;
    auto value = static_cast<float>(current);
    if (!ImGui::SliderFloat(label, &value, 0.0f, static_cast<float>(last), "%.0f", 0)) return std::nullopt;
    // With flags 0, a value typed into the slider can leave its range, so -5 becomes 0 here.
    return std::clamp(static_cast<int>(value), 0, last);
  };
  const int a = id("debug_texture_id");
  ImGui::TextUnformatted(kldx::debugTextureName(a).ptr());
  if (const std::optional<int> chosen = slider("Debug Texture ID", a)) {
    renderer->setRendererOption("debug_texture_id", *chosen);
    // With compare off, B follows A, so switching it on starts with both sides equal.
    if (!debugTextureCompare) renderer->setRendererOption("debug_texture_id_b", *chosen);
  }
  // True only on the frame compare is switched off; the id is read again because the slider above
  // may just have changed it, leaving a stale.
  if (ImGui::Checkbox("A / B", &debugTextureCompare) && !debugTextureCompare)
    renderer->setRendererOption("debug_texture_id_b", id("debug_texture_id"));
  if (debugTextureCompare) {
    const int b = id("debug_texture_id_b");
    ImGui::TextUnformatted(kldx::debugTextureName(b).ptr());
    if (const std::optional<int> chosen = slider("Debug Texture ID B", b))
      renderer->setRendererOption("debug_texture_id_b", *chosen);
    auto ratio = static_cast<float>(renderer->rendererNumber("debug_texture_cmp_line").value_or(0.5));
    if (ImGui::SliderFloat("A/B ratio", &ratio, 0.0f, 1.0f, "%.3f", 0))
      renderer->setRendererOption("debug_texture_cmp_line", std::clamp(ratio, 0.0f, 1.0f));
  }
  // Overwritten on each draw, so a click's request lasts only until the next one.
  dumpAllChannelsRequested = ImGui::Button("Dump all channels");
}
