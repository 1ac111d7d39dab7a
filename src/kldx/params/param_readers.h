#pragma once
// Typed reads of renderer plug-in parameters. An absent parameter, or a
// texture slot whose object cannot be evaluated as that kind of texture,
// never reaches the caller: it gets the default the plug-in type declares,
// or a neutral value. A single value reads as element 0 of a list. Plug-in
// references may be followed through MaterialX wrapper nodes.
//
// No reader locks or throws; they run on any thread that may read the
// plug-ins (the unwrap context excepted: one thread at a time).

#include <kelo/parameter_list.h>

#include "mtlx_unwrap_context.h"
#include "kutils/strings/charstring.h"
#include "kutils/storage/table.h"

namespace kldx {

using RendererPlugin = KUtils::KeloPlugin;
using PluginPtrTable = KUtils::Table<RendererPlugin*, -1>;
using StringTable = KUtils::Table<KUtils::CharString, -1>;

// The renderer plug-in that owns an object's interface 2004287487, or null.
RendererPlugin* rendererPluginOf(const PluginBase* object);

// The parameter definitions of the plug-in's type, or null.
const KUtils::KeloParameterListDesc* paramListDescOf(const RendererPlugin* plugin);
// The definition the plug-in's type declares under `name`, or null.
const KUtils::KeloParamDef* declaredParamDef(const RendererPlugin* plugin, const char* name);
int findParamIndex(const RendererPlugin* plugin, const char* name);
bool isParamUsable(const RendererPlugin* plugin, int index, bool checkInterfaceFirst, uint64_t interfaceId,
                   int element);
// Follows wrapper nodes while the experimental switch is on (read once per
// process from KLDX_ENABLE_EXPERIMENTAL_FEATURES).
RendererPlugin* unwrapMtlxWrapperPlugin(RendererPlugin* plugin, MtlxUnwrapContext& context,
                                        const char** outputName);

int readIntParam(const RendererPlugin* plugin, int index, int element, double time);
bool readBoolParam(const RendererPlugin* plugin, const char* name, double time);
float readFloatParam(const RendererPlugin* plugin, int index, int element, double time);
double readDoubleParam(const RendererPlugin* plugin, int index, double time);
KUtils::Color readColorParam(const RendererPlugin* plugin, int index, int element, double time);
KUtils::AColor readAColorParam(const RendererPlugin* plugin, int index, int element, double time);
KUtils::Vector readVectorParam(const RendererPlugin* plugin, int index, int element, double time);
KUtils::Matrix readMatrixParam(const RendererPlugin* plugin, int index, int element, double time);
// T, or T·S with a second transform S (S applied first).
KUtils::Transform readTransformParam(const RendererPlugin* plugin, int index, const KUtils::Transform* second,
                                     int element, double time);
// Never null: the empty text when there is nothing to read.
const char* readStringParam(const RendererPlugin* plugin, int index, int element, double time);
KUtils::CharString readStringParamByName(const RendererPlugin* plugin, const char* name, int element, double time);

RendererPlugin* readPluginParam(const RendererPlugin* plugin, const char* name, int element, const char** outputName,
                                MtlxUnwrapContext* context);
RendererPlugin* readFirstPluginParam(const RendererPlugin* plugin, const char* name, MtlxUnwrapContext* context);
RendererPlugin* readPluginParamByIndex(const RendererPlugin* plugin, int index, int element, const char** outputName,
                                       MtlxUnwrapContext* context);
// Appends every element, null ones included; nothing for a single value.
void readPluginListParam(PluginPtrTable& table, KUtils::KeloPluginParameter* list, MtlxUnwrapContext* context);
void readStringListParam(StringTable& table, KUtils::KeloPluginParameter* list, double time);

}  // namespace kldx
