// The render core's review-session tasks and points of interest.
#include <algorithm>

#include "tirsel_core.h"
#include "kldx/camera_editing.h"
#include "kldx/render_log.h"

namespace kldx {

// Starts review-session tasks and keeps the points of interest that post-processing draws as pins.
// setDalmoPinAtlas has to succeed in loading services first, since it creates the list; until then
// addDalmoPointOfInterest does nothing. Both write the list and mark it dirty, and
// updateDalmoPointsOfInterest later hands a waiting atlas to post-processing, projects the points
// through the render camera and passes on the pins.
int32_t TirselCore::startDalmoSessionTask(const DalmoCreateSessionRequest& request, SessionProgress& progress,
                                          bool create) {
  // No task is queued without a scene, so the progress is finished here and -1 stands for the task
  // id.
  if (!scene) {
    progress.finish();
    return -1;
  }
  return asyncTasks->submit(new DalmoSessionTask(create, request, *scene, scene->sessionController(), progress),
                            nullptr);
}

void TirselCore::addDalmoPointOfInterest(uint32_t id, uint32_t type, const std::array<float, 3>& position) {
  if (!dalmoPointsOfInterest) return;
  DalmoPointsOfInterest& list = *dalmoPointsOfInterest;
  const auto kind = static_cast<int32_t>(type);
  if (std::find(list.shownKinds.begin(), list.shownKinds.end(), kind) == list.shownKinds.end()) {
    logError("ERROR: Could not add Dalmo point of interest with id: %d and type: %d", static_cast<int>(id),
             static_cast<int>(type));
    return;
  }
  // A peer names the points: one entry per id, and a bounded list.
  constexpr std::size_t kMaxDalmoPointsOfInterest = 4096;
  const PointsOfInterestList::Entry entry{static_cast<int32_t>(id), kind, {position[0], position[1], position[2]}};
  const auto listed =
      std::find_if(list.entries.begin(), list.entries.end(), [&](const auto& p) { return p.id == entry.id; });
  // A known id is overwritten in place even when the list is full. With 4096 entries a listed
  // point can still move, while a new id returns without marking the list dirty.
  if (listed != list.entries.end()) {
    *listed = entry;
  } else if (list.entries.size() < kMaxDalmoPointsOfInterest) {
    list.entries.push_back(entry);
  } else {
    return;
  }
  list.dirty = true;
}

bool TirselCore::setDalmoPinAtlas(std::span<const uint8_t> encoded, const char* format,
                                  std::array<int32_t, 2> iconSize, std::vector<int32_t>& kinds) {
  if (!services_.textures) return false;
  // The kinds are taken, and the caller's vector emptied, just when the list is first made. Later
  // calls leave both as they are.
  if (!dalmoPointsOfInterest) {
    dalmoPointsOfInterest = std::make_unique<DalmoPointsOfInterest>();
    dalmoPointsOfInterest->shownKinds = std::move(kinds);
    kinds.clear();
  }
  const int32_t atlas =
      services_.textures->loadFromMemory(encoded.data(), static_cast<int64_t>(encoded.size()), format);
  // The new atlas is loaded before the waiting one is released, so a failed load keeps the earlier
  // atlas and marker size.
  if (atlas < 0) return false;
  if (dalmoMarkerTexture >= 0) services_.textures->release(dalmoMarkerTexture);
  dalmoMarkerTexture = atlas;
  dalmoPointsOfInterest->markerSize = iconSize;
  dalmoPointsOfInterest->dirty = true;
  return true;
}

void TirselCore::updateDalmoPointsOfInterest() {
  DalmoPointsOfInterest* list = dalmoPointsOfInterest.get();
  if (!list || !postProcess) return;
  const std::array<int32_t, 3> icons = list->markerValues();
  if (dalmoMarkerTexture >= 0 && services_.textures) {
    // The atlas reaches the GPU through the texture residency; until then
    // the pins wait.
    ID3D12Resource* atlas = services_.textures->resource(dalmoMarkerTexture, 0);
    uint32_t width = 0, height = 0;
    // Returning here leaves the atlas index and the dirty flag as they are, so a later call tries
    // again.
    if (!atlas || !services_.textures->size(dalmoMarkerTexture, width, height)) return;
    postProcess->setDalmoPinImage(atlas, width, height, icons);
    // Post-processing holds the texture from here on.
    services_.textures->release(dalmoMarkerTexture);
    dalmoMarkerTexture = -1;
  }
  // A frame that starts the image anew (a camera move, a new size) may show
  // the points elsewhere.
  if (resetReasons != 0) list->dirty = true;
  if (!list->dirty || icons[2] <= 0) return;
  CameraEditing* camera = scene ? scene->renderCamera() : nullptr;
  // Projected points are in render pixels, the pins in output pixels: 960 rendered for 1920 shown
  // gives a factor of 2.
  const float toOutputX = renderWidth > 0 ? static_cast<float>(outputWidth) / static_cast<float>(renderWidth) : 1.0f;
  const float toOutputY =
      renderHeight > 0 ? static_cast<float>(outputHeight) / static_cast<float>(renderHeight) : 1.0f;
  list->orderByDepth([&](const KUtils::Vector& at, float& x, float& y, float& depth) {
    float pixel[2];
    if (!camera || !camera->projectPoint(at, pixel, depth)) return false;
    x = pixel[0] * toOutputX;
    y = pixel[1] * toOutputY;
    return true;
  });
  // An emptied list clears the pins shown.
  if (postProcess->hasDalmoPinImage() || list->projected().empty()) postProcess->setDalmoPins(list->projected());
}

}  // namespace kldx
