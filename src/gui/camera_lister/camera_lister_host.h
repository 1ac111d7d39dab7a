#pragma once
// What the camera tiles, groups and lister ask of the application that owns
// the saved cameras.

#include <QList>
#include <QMessageBox>
#include <QString>

class CameraConfig;

class SceneStateChoosing;

class CameraListerHost {
 public:
  // Switches the view to the camera, smoothly or at once.
  virtual void onCamLoad(CameraConfig* cam, bool instant) = 0;
  // The camera takes the current view.
  virtual void onCamOverwrite(CameraConfig* cam) = 0;
  // The camera gets `newName` made unique; with `propagateToCore` its scene
  // object is renamed too.
  virtual void onCamRename(CameraConfig* cam, const QString& newName, bool propagateToCore) = 0;
  // The camera leaves the application and is deleted later.
  virtual void onCamDelete(CameraConfig* cam) = 0;
  // The cameras in the lister's flat order.
  virtual void setCameraOrder(const QList<CameraConfig*>& order) = 0;
  // The camera becomes current (its tile's scene state was chosen).
  virtual void setCurrentCamera(CameraConfig* cam) = 0;
  virtual void showCameraStatus(const QString& text, int timeoutMs) = 0;
  // The scene states the tiles' and groups' choosers offer.
  virtual SceneStateChoosing& sceneStateChoosing() = 0;
  // The window's message box; NoButton when closed.
  virtual QMessageBox::StandardButton askCameraQuestion(const QString& text,
                                                        QMessageBox::StandardButtons buttons) = 0;

 protected:
  CameraListerHost() = default;
  CameraListerHost(const CameraListerHost&) = default;
  CameraListerHost& operator=(const CameraListerHost&) = default;
  ~CameraListerHost() = default;
};
