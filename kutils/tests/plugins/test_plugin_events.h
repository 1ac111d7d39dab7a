// The registration counters the test plug-in exports through
// testPluginEvents(); the tests read them through the same type.
#pragma once

#include "kutils/plugin_api/plugin_desc.h"

struct TestPluginEvents {
  int registered;
  int unregistered;
  int instances;
  PluginHost* lastHost;
};
