#pragma once
// A camera a configuration file saved, turned back into a camera slot.

class CameraConfig;

namespace kldx {
struct SavedCameraRecord;
}

// The record's name, settings, keyframes (their times from seconds back to
// milliseconds), thumbnail, scene state, resolution and group; the slot is
// no scene-file camera and is tied to no scene camera.
void restoreCameraSlot(CameraConfig& slot, const kldx::SavedCameraRecord& record);
