// The animation step of a conversion: the key values of every parameter the
// converters registered as animated, sampled once all of them have run.
#include "kldx/convert/anim/anim_sampling.h"
#include "kldx/render_log.h"
#include "kldx/convert/geometry/load_context.h"
#include "kutils/system/precise_timer.h"
#include "kldx/scene/loading/scene_conversion.h"

namespace kldx {

void SceneConversion::loadAnimation(LoadContext& context) {
  const KUtils::PreciseTimer timer;
  logDev("Loading animation...");
  sampleAnimation(context.animatedParams, context.animation.timeUnitsPerSecond,
                  [this, &context](int32_t done, int32_t total) {
                    reportLoadProgress(context, done, total, "Loaded animation frame %d of %d", done, total);
                  });
  scene_.records.animationSeconds = static_cast<double>(timer.elapsed(KUtils::PreciseTimer::kMilliseconds)) / 1000.0;
  logDev("Animation loaded in %.2f seconds.", scene_.records.animationSeconds);
}

}  // namespace kldx
