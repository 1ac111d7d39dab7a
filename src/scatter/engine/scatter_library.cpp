#include "scatter/engine/scatter_library.h"

#include "harnel/data_objects.h"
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
    DataObjects::TypeDatabase::instance().registerModuleTypes();
    starts = 1;
  }
}

void shutdown() {
  if (--starts == 0) {
    DataObjects::TypeDatabase::instance().unregisterModuleTypes();
    Lib::shutdown();
  }
}

bool isStarted() { return starts > 0; }

int startCount() { return starts; }

}  // namespace Harnel::Scatter
