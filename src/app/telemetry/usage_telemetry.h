#pragma once
// The usage record of a run: which features the user touched, set by small
// reactions on the settings' change signals. The reactions only set fields;
// they change no behaviour. Also the reaction that keeps the personalised-
// feedback variable of the user's environment in step with its setting.

#include <cstdint>
#include <optional>

#include "telemetry/tirsel.pb.h"

class AppProps;
class QObject;
class QString;
class SceneProps;
class TirselMainWindow;

namespace Win32 {
class Registry;
}

namespace telemetry = morvogroup::telemetrics::tirsel;

class UsageTelemetry {
 public:
  // Connects the hooks of the settings objects, with `context` as the
  // connections' receiver. An always-on-top window already on counts at
  // once and is not followed.
  void connectHooks(QObject& context, AppProps& app, SceneProps& scene);
  // Connects the hooks of the main window's signals of used features.
  void connectWindowHooks(QObject& context, TirselMainWindow& window);

  void onLightModeUsed(int mode);
  void onAnimationEdited(bool shotMode);

  void onToolChanged(int tool);
  void onNavigationPresetChanged(int preset);
  void onCameraTypeChanged(int type);
  // A live link connected `msSinceSceneLoad` after the scene loaded.
  void onLiveLinkConnected(int64_t msSinceSceneLoad);

  // Created on first use.
  telemetry::FeaturesUsed& features();
  const telemetry::FeaturesUsed* recorded() const { return used.has_value() ? &*used : nullptr; }
  telemetry::EventSceneEnd& sceneEnd() { return sceneEndEvent; }

 private:
  std::optional<telemetry::FeaturesUsed> used;
  telemetry::EventSceneEnd sceneEndEvent;
};

// Writes "MORVO_PELLORN_SEND_PERSONALIZED_FEEDBACK" as "1" or "0" into the
// user's environment unless it already says so (a value that is not a
// string starting with "1" counts as off). True when it was written.
bool syncPersonalizedFeedbackVariable(Win32::Registry& registry, bool on);
// The telemetry consent: "MORVO_PELLORN_SEND_FEEDBACK" written by the same
// rule, so that the next start and the maker's other programs know the
// choice; consent also makes the local telemetry folder `folder` (switching
// off deletes nothing). True when the variable was written.
bool syncTelemetryConsent(Win32::Registry& registry, bool on, const QString& folder);
