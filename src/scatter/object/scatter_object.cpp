#include "scatter/object/scatter_object.h"

#include <utility>

#include "harnel/stop_exception.h"
#include "kldx/objects/object_scene.h"
#include "kldx/objects/property_callbacks.h"
#include "kldx/render_log.h"
#include "scatter/object/scatter_input_gathering.h"

namespace kldx {

ScatterObject::ScatterObject(ScatterScene& scene, MovableUID id)
    : MovableObject(ObjectKind::kScatter, scene.objects(), id,
                    createMorvoScatterPropertyDescs(scene.objects().propertyDescriptions()), static_cast<ScatterPropertySlots*>(this),
                    kScatterLinkSlots),
      scatterScene_(scene) {
  resetPropertiesToDefaults(*properties());
}

void ScatterObject::updateInstances(BLASBuildTable&, uint32_t) {
  releaseInstances();
  if (!enabled || !enabled->value().asBool()) {
    engine_.reset();
    return;
  }
  Harnel::SharedPtr<Harnel::Scatter::IScatterCore> engine = Harnel::Scatter::createScatterCore();
  if (!engine) return;
  GatheredScatterInput gathered = gatherScatterInput(*this, scatterScene_);
  const Harnel::Scatter::TransformsCachedConfig transforms =
      Harnel::Scatter::makeTransformsCachedConfig(gathered.input.userConfig.transforms);
  try {
    engine->generate(std::move(gathered.input), {});
  } catch (const Harnel::StopException& stop) {
    logDev("Scatter: generation stopped at %s:%d\n", stop.path().c_str(), stop.line());
    return;
  }
  engine_ = std::move(engine);
  for (int32_t i = 0; i < engine_->getInstanceCount(); ++i) {
    const Harnel::Scatter::InstanceInfo info = engine_->getInstanceInfo(i, transforms);
    if (info.modelIndex < 0 || static_cast<size_t>(info.modelIndex) >= gathered.modelInstances.size()) continue;
    const int32_t placed = scatterScene_.addInstanceOf(gathered.modelInstances[static_cast<size_t>(info.modelIndex)],
                                                       toSceneTransform(info.transform));
    if (placed >= 0) addInstance(placed, -1);
  }
}

}  // namespace kldx
