// The window's questions about the render core's options, its live-link
// host and its scene, answered through the renderer.
#include <string>

#include <algorithm>

#include "app/render/core_viewport_rendering.h"
#include "app/tirsel_app.h"
#include "kldx/hub/tirsel_core.h"
#include "kldx/livelink/live_link_host.h"

namespace {

constexpr char kApplyExposureOption[] = "apply_exposure";
constexpr char kDynamicTexturesOption[] = "enable_dynamic_textures";
constexpr char kDenoiserAmountOption[] = "denoiser_duration";

}  // namespace

bool TirselApp::exposureApplied() const { return renderer && renderer->rendererNumber(kApplyExposureOption).value_or(0) != 0; }

bool TirselApp::dynamicTexturesEnabled() const {
  return renderer && renderer->rendererNumber(kDynamicTexturesOption).value_or(0) != 0;
}

double TirselApp::denoiserAmount() const { return renderer ? renderer->rendererNumber(kDenoiserAmountOption).value_or(0) : 0; }

void TirselApp::setDenoiserAmount(double amount) {
  if (renderer) renderer->setRendererOption(kDenoiserAmountOption, amount);
}

void TirselApp::updateTessellationForView() {
  if (renderer) renderer->updateTessellationForView();
}

bool TirselApp::liveLinkJobFlag(int index) const {
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  return host && host->liveLink2Manager().getJobFlag(index);
}

int TirselApp::dalmoSessionState(QString& text) const {
  kldx::LiveLinkHost* host = renderer ? renderer->liveLinkHost() : nullptr;
  if (!host) {
    text.clear();
    return kldx::DalmoIdle;
  }
  std::string status;
  const int state = host->sessionControl().sessionState(&status);
  text = QString::fromStdString(status);
  return state;
}

int TirselApp::renderDeviceCount() const {
  auto* core = dynamic_cast<CoreViewportRendering*>(renderer.get());
  return core ? std::max(1, static_cast<int>(core->core().devices.size())) : 1;
}
