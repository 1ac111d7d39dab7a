#pragma once
// The definitions a parameter-list description declares (parameter_list.h):
// each parameter's or output's name, type, count, default and texts, and the
// core's record operations that declare, find and register them.

#include <cstdint>

#include "kelo/memory.h"
#include "kelo/parameter.h"
#include "kelo/renderer.h"

namespace KUtils {

class KeloParameterList;
class KeloParameterListDesc;
class KeloPluginDesc;
class KeloPluginHostInterface;

// The default value of a definition; the field of the definition's type holds
// it (booleans and integer textures in `intValue`, colour textures in
// `acolor`, strings in `text`, which may be null).
struct KeloParamDefault {
  int32_t intValue = 0;
  float floatValue = 0.0f;
  double doubleValue = 0.0;
  Vector vector;
  Color color;
  AColor acolor;
  Matrix matrix;
  Transform transform;
  const char* text = nullptr;
};

// One declared parameter or output. Texts belong to the description.
struct KeloParamDef {
  const char* name = nullptr;
  int32_t type = kParamUnknown;  // a KeloParameterType code
  int32_t count = -1;            // -1 one value, 0 a list, N exactly N values
  int32_t hasDefault = 0;
  int32_t transformFlag = 0;     // the flag of a transform declaration
  uint64_t acceptedInterface = 0;  // plug-in parameters: what a link must offer
  const char* description = nullptr;
  const char* meta = nullptr;    // the UI-guides text, may be null
  // The further names the definition answers to, separated by ",", in the
  // order they were given; null when it has none.
  const char* aliases = nullptr;
  KeloParamDefault defaultValue;

  bool isOutput() const { return type >= kParamOutputTexture && type < kParamUnknown; }
};

}  // namespace KUtils

namespace kelo {

struct ParamListRecord;

// What a declaring operation hands to the record; texts are copied.
struct ParamDeclaration {
  const char* name = nullptr;
  int32_t type = KUtils::kParamUnknown;
  int32_t count = -1;
  int32_t hasDefault = 0;
  int32_t transformFlag = 0;
  uint64_t acceptedInterface = 0;
  const char* description = nullptr;
  const char* meta = nullptr;
  KUtils::KeloParamDefault defaultValue;
};

KELO_API ParamListRecord* newParamListRecord();
KELO_API void deleteParamListRecord(ParamListRecord* record);
// The new definition's index, or -1 for a null name.
KELO_API int declareParam(ParamListRecord* record, const ParamDeclaration& declaration);
// Gives the definition `name` further names (separated by ',' or ';'); the
// number of names added, -1 when `name` is not declared.
KELO_API int setParamAliases(ParamListRecord* record, const char* name, const char* aliases);
// Names and aliases of parameters win over those of outputs.
KELO_API int findParamDefIndex(const ParamListRecord* record, const char* name);
KELO_API int getNumParamDefs(const ParamListRecord* record);
KELO_API const KUtils::KeloParamDef* getParamDef(const ParamListRecord* record, int index);
KELO_API int registerParameters(ParamListRecord* record, KUtils::KeloPluginHostInterface* host,
                                KUtils::KeloPluginDesc* desc);
// The host interface and descriptor of the last registerParameters call.
KELO_API KUtils::KeloPluginHostInterface* getRegisteredHost(const ParamListRecord* record);
KELO_API KUtils::KeloParameterList* newParameterList(const KUtils::KeloParameterListDesc* desc,
                                                     ParamListRecord* record);
KELO_API void deleteParameterList(KUtils::KeloParameterList* list);
// The body of KeloPluginInterface::frameBegin: brings the list's caches up to
// date with the parameters set since.
KELO_API void frameBeginDefault(KUtils::KeloParameterList* list, KUtils::KeloRenderer* renderer);

}  // namespace kelo
