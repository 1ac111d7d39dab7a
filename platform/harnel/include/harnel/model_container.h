#pragma once
// A container of model data and the features its user adds to it: with a
// type-conversion feature, data objects the container holds are brought to
// the current declarations by the feature's converter.
#include <cstdint>
#include <vector>

#include "harnel/containers.h"
#include "harnel/converter.h"

namespace Harnel {

struct ModelContainerFeature {
  enum Kind : int32_t { TypeConversion = 0 };
  Kind kind = TypeConversion;
  SharedPtr<DataObjectConverter> converter;
};

class ModelBinaryContainer {
 public:
  void addFeature(ModelContainerFeature feature) { features_.push_back(std::move(feature)); }
  const std::vector<ModelContainerFeature>& features() const { return features_; }

 private:
  std::vector<ModelContainerFeature> features_;
};

}  // namespace Harnel
