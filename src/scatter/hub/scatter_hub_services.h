#pragma once
// What scatter gives the render hub: the running in-house library (started
// before anything else of the hub, its data types registered) and the
// declarations of the scene object kinds after the cameras and lights.
#include <memory>

#include "kldx/hub/hub_services.h"

namespace kldx {

// Declares the scatter kind, then fur, multimatte, decal, clipper and water
// surface, in that order.
void declareSceneObjectKinds(PropertyDescriptionsManager& manager);

// Starts the library, registers its data types and sends its traces to the
// renderer log; the result undoes it.
std::unique_ptr<ScatterRuntime> startScatterLibrary();

// `services` with the scatter library and the object kinds filled in.
HubServices withScatter(HubServices services);

}  // namespace kldx
