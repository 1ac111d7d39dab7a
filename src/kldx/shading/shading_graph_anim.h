#pragma once
// Animated plug-in parameters of a shading graph: what a conversion binds
// them with, and the destination through which a sequence writes each
// frame's value into the node input it fed, marking the node and its graph
// for the next upload.
#include <cstdint>
#include <new>

#include "kldx/params/anim_param_registry.h"
#include "assets/image_sequence_files.h"
#include "kldx/params/kldx_anim_sequence.h"
#include "kutils/strings/charstring.h"
#include "kutils/colour/color.h"
#include "kutils/storage/shared_array.h"
#include "kutils/maths/vector.h"

namespace kldx {

class ShadingNode;
class ShadingNodeInput;

struct ShadingAnimContext {
  // The registry that owns new sequences, and the records of the load.
  AnimSequenceRegistry* sequences = nullptr;
  AnimParamRegistry* params = nullptr;
  // Copied into new sequences; with `animated` clear nothing is bound.
  AnimSamplingSettings binding;
  // A fixed frame source drives the scene: nothing is bound.
  bool fixedFrame = false;
  // The scene's time in frames when the conversion runs.
  double time = 0.0;
};

// Held by its sequence and kept in its graph's pool (`animDsts`): a
// sequence letting it go hands it back to that pool, and the graph releases
// its sequences before its nodes and its pool.
class ShadingGraphAnimDst final : public AnimDestination<int32_t>,
                                  public AnimDestination<float>,
                                  public AnimDestination<KUtils::Vector>,
                                  public AnimDestination<KUtils::Color>,
                                  public AnimDestination<KUtils::AColor>,
                                  public AnimDestination<KUtils::Matrix>,
                                  public AnimDestination<KUtils::Transform>,
                                  public AnimDestination<KUtils::CharString>,
                                  public AnimDestination<KUtils::SharedArray<float>> {
 public:
  // Writes `input` of `node`; without an input the int `field` of the
  // node's sequence settings, or, without a field, the node's bitmap file.
  void bind(ShadingNodeInput* input, ShadingNode* node, int32_t ImageSequenceParams::*field = nullptr) {
    input_ = input;
    node_ = node;
    field_ = field;
  }
  // Deleting a destination returns it to its graph's pool; its storage
  // stays there.
  static void operator delete(ShadingGraphAnimDst* dst, std::destroying_delete_t);

  void set(const int32_t& value, void* context) override;
  void set(const float& value, void* context) override;
  void set(const KUtils::Vector& value, void* context) override;
  void set(const KUtils::Color& value, void* context) override;
  void set(const KUtils::AColor& value, void* context) override;
  void set(const KUtils::Matrix& value, void* context) override;
  void set(const KUtils::Transform& value, void* context) override;
  void set(const KUtils::CharString& value, void* context) override;
  void set(const KUtils::SharedArray<float>& value, void* context) override;

 private:
  // The floats a value goes to: a texture input's constant (null when a node
  // feeds it), else the input's own value.
  float* target();
  // The node and its graph are written again at the next upload.
  void changed();

  ShadingNodeInput* input_ = nullptr;
  ShadingNode* node_ = nullptr;
  int32_t ImageSequenceParams::*field_ = nullptr;

 public:
  // The pool's free-list link.
  ShadingGraphAnimDst* poolNext = nullptr;
};

}  // namespace kldx
