// A stand-in for the outside telemetry library: its provider refuses every
// session with the code 2, so a test sees that the library's provider ran.
// Built without FAKE_TELEMETRY_COPYRIGHT it lacks one entry point.

#include "telemetry/track_provider.h"

namespace {

class RefusingProvider : public KUtils::TrackProviderBase {
 public:
  int32_t initSession(const KUtils::TrackedProductInfo*, const char*, const std::vector<KUtils::TrackedProductInfo>&) override {
    return 2;
  }
  int32_t finishSession() override { return 0; }
  int32_t processEvent(const KUtils::TrackingEvent&) override { return 0; }
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) KUtils::TrackProviderBase* newMorvoTelemetryProvider() {
  return new RefusingProvider();
}
__attribute__((visibility("default"))) void deleteMorvoTelemetryProvider(KUtils::TrackProviderBase** provider) {
  delete *provider;
  *provider = nullptr;
}
#ifdef FAKE_TELEMETRY_COPYRIGHT
__attribute__((visibility("default"))) const char* getMorvoTelemetryProviderCopyright() { return "test"; }
#endif
}
