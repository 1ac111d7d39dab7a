#pragma once
// The application's offline-frame members: TirselApp takes them from here, and each hands the call to
// the offline frames (AppOfflineFrames): sequences, image writes, aborting.

#include <QString>

#include <memory>

#include "app/render/offline/app_offline_frames.h"

class OfflineFrameCalls {
 public:
  void startOfflineSequence() { area->startSequence(); }
  void onOfflineRenderingCanceled() { area->onRenderingCanceled(); }
  void logOfflineCameraTransform(int frame) { area->logCameraTransform(frame); }
  void waitForFileWrites() { area->waitForFileWrites(); }
  bool saveOutputImage(const KUtils::CharString& fileName, bool async, bool multiFile) {
    return area->saveOutputImage(fileName, async, multiFile);
  }
  bool onFileSaveImage(const QString& fileName) { return area->saveImageAs(fileName); }
  bool onFileSaveImageInDir() { return area->saveImageInSceneFolder(); }
  void onFileAbortSnapshot() { area->abort(); }
  void onFileAbortSnapshotAndSave() { area->abortAndSave(); }

 protected:
  // The owner's offline frames, bound before they are made; called only once they are.
  explicit OfflineFrameCalls(const std::unique_ptr<AppOfflineFrames>& frames) : area(frames) {}
  ~OfflineFrameCalls() = default;

 private:
  const std::unique_ptr<AppOfflineFrames>& area;
};
