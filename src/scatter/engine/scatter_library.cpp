/*
 * Counts start-ups so that only the first brings up the base and shading libraries and registers
 * data types, and the shutdown that returns the count to zero undoes this in reverse. The count
 * and busy flag are globals shared by these functions. A separate helper estimates how linked
 * models enlarge an instance count.
 */
#include "scatter/engine/scatter_library.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "harnel/data_objects.h"
#include "harnel/model_container.h"
#include "harnel/shading.h"
#include "harnel/system.h"
#include "scatter/engine/scatter_core.h"

namespace Harnel::Scatter {

namespace {
int starts = 0;
bool busy = false;

// Marks the library busy for as long as a start-up or shutdown runs.
class BusyScope {
 public:
  BusyScope() { busy = true; }
  ~BusyScope() { busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};
}  // namespace

void startup() {
  const BusyScope scope;
  if (starts != 0) {
    ++starts;
  } else {
    Lib::startup();
    ShadingLib::startup();
    registerDataTypes();
    // Set last, so isStarted() stays false until the first start-up has finished.
    starts = 1;
  }
}

void shutdown() {
  const BusyScope scope;
  if (--starts == 0) {
    unregisterDataTypes();
    ShadingLib::shutdown();
    Lib::shutdown();
  }
}

bool isStarted() { return starts > 0; }

bool isBusy() { return busy; }

int startCount() { return starts; }

const void* moduleKey() { return &starts; }

void registerDataTypes() {
  ShadingLib::registerDataTypes();
  DataObjects::TypeDatabase::instance().registerModuleTypes(moduleKey());
}

void unregisterDataTypes() {
  DataObjects::TypeDatabase::instance().unregisterModuleTypes(moduleKey());
  ShadingLib::unregisterDataTypes();
}

void addUserConfigContainerFeatures(ModelBinaryContainer& container) {
  container.addFeature({ModelContainerFeature::TypeConversion, makeSharedPtr<DataObjectConverter>(2)});
}

int estimateInstanceCount(int count, const ScatterCore& engine) {
  const Stack<ModelData>& models = engine.models();
  double roots = 0.0;
  double linked = 0.0;
  for (int32_t i = 0; i < models.size(); ++i) {
    const ModelData& model = models[i];
    if (model.linkedTo)
      linked += double{models[*model.linkedTo].frequency} * count;
    else
      roots += double{model.frequency};
  }
  // The negated test also catches a NaN sum.
  if (!(roots > 1e-6)) return count;
  // With count 1000, a root of frequency 2 and one model linked to it, linked is 2000, giving 1000
  // + 1050 = 2050.
  const double estimate = count + std::trunc(1.05 * linked / roots);
  // Clamped as a double, because converting an out-of-range value to int is undefined.
  return static_cast<int>(std::min<double>(estimate, std::numeric_limits<int>::max()));
}

}  // namespace Harnel::Scatter
