#include "scatter/engine/scatter_library.h"

#include "harnel/data_objects.h"
#include "harnel/model_container.h"
#include "harnel/shading.h"
#include "harnel/system.h"

namespace Harnel::Scatter {

namespace {
int starts = 0;
}  // namespace

void startup() {
  if (starts != 0) {
    ++starts;
  } else {
    Lib::startup();
    ShadingLib::startup();
    registerDataTypes();
    starts = 1;
  }
}

void shutdown() {
  if (--starts == 0) {
    unregisterDataTypes();
    ShadingLib::shutdown();
    Lib::shutdown();
  }
}

bool isStarted() { return starts > 0; }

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

}  // namespace Harnel::Scatter
