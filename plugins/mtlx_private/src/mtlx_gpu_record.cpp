/*
 * Serialises a texture node as shader source text: the inputs in list order, then a bitmap line
 * and twelve floats that carry the operator code and its values.
 */
#include "mtlx_gpu_record.h"

#include <cstring>

namespace mtlx_private {

using namespace KUtils;

int writeOperatorRecord(const char* name, const char* subName, const char* request, ShaderSource& source,
                        const OCLData& data, std::initializer_list<const PluginInterface*> inputs, int code,
                        std::initializer_list<float> values) {
  if (!request || std::strcmp(request, "MaterialDescriptor") != 0) return 0;
  for (const PluginInterface* input : inputs) {
    if (!RTTexInterface::getRTTexSource(input, name, subName, request, source, data)) {
      source.printf("color 0.0 0.0 0.0 0.0\n");
    }
    source.printf("subtex\n");
  }
  source.printf("bitmap %i\n", -897);
  float v[12] = {static_cast<float>(code)};
  int i = 1;
  // Slot 0 holds the code, so code 2 with values 5 and 6 prints 2, 5, 6 and nine zeros. Values
  // past the eleventh are dropped.
  for (float value : values) {
    if (i < 12) v[i++] = value;
  }
  source.printf("uvw_transform %f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                v[8], v[9], v[10], v[11]);
  return 1;
}

}  // namespace mtlx_private
