#pragma once
// Start-up and shutdown of the scatter library, counted: only the first
// start-up starts the in-house library and the shading library and
// registers the shading and scatter data types, and only the shutdown that
// brings the count back to 0 undoes it, in the reverse order. Called from
// one thread.
namespace Harnel {
class ModelBinaryContainer;
}  // namespace Harnel

namespace Harnel::Scatter {

class ScatterCore;

void startup();
// A shutdown without a matching start-up lowers the count and stops nothing.
void shutdown();
bool isStarted();
// True while a start-up or shutdown runs (its registrations among them).
bool isBusy();
// The start count, for diagnostics and tests.
int startCount();

// The key the scatter data types are registered under with the type
// database: the address of the start count.
const void* moduleKey();

// The shading library's types, then the scatter data types; the second
// undoes the first in the reverse order.
void registerDataTypes();
void unregisterDataTypes();

// Lets `container` bring stored scatter settings to the current
// declarations: adds one type-conversion feature with a converter of
// policy 2.
void addUserConfigContainerFeatures(ModelBinaryContainer& container);

// What `count` root instances come to with the copies of the linked models,
// a twentieth over: room reserved before the copies are appended, so that
// they do not move every instance again. Called once the models are linked
// and their roots' frequencies sum above 1e-6.
int estimateInstanceCount(int count, const ScatterCore& engine);

}  // namespace Harnel::Scatter
