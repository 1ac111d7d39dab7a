#pragma once
// Switches of the user's persistent environment that the application reads
// once at construction: the two telemetry consents and the multi-user
// session feature.

namespace Win32 {
class Registry;
}

struct UserSwitches {
  bool sendFeedback = false;              // "MORVO_PELLORN_SEND_FEEDBACK"
  bool sendPersonalizedFeedback = false;  // "MORVO_PELLORN_SEND_PERSONALIZED_FEEDBACK"
  bool dalmo = false;                     // "KLDX_MORVO_PELLORN_DALMO"
};

// A consent is on when its string value starts with "1". The session switch
// is a one-character string "1" in the store; without such a value, the
// process environment's integer of that name, on when not 0.
UserSwitches readUserSwitches(const Win32::Registry& registry);
