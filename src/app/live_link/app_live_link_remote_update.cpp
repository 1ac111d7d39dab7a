// Remote updates: what a live link 2 host or a review session changed or
// asked for, carried out on the GUI thread when its task comes up.
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMetaType>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "app/editing/app_editing_session.h"
#include "app/live_link/app_live_link.h"
#include "app/live_link/remote_update_value.h"
#include "app/startup/task_info.h"
#include "app/tirsel_app.h"
#include "kldx/livelink/host/live_link_host.h"
#include "kldx/render_log.h"
#include "props/scene_props.h"
#include "undo/camera_actions.h"
#include "undo/sub_state_change_actions.h"

namespace {

// The kinds of remote update (the task's `remoteTask`).
enum RemoteUpdateKind : int {
  // The number comes with the task, and one outside 1 to 17 ends in the default case of the switch
  // below and changes nothing.
  kRemoteSubState = 1,
  kRemotePostOption = 2,
  kRemoteRendererOption = 3,
  kRemoteSceneProperty = 4,
  kRemoteSwitchCamera = 5,
  kRemoteCameraTransform = 6,
  kRemoteClose = 7,
  kRemoteFrameBuffers = 8,
  kRemoteAddPoint = 9,
  kRemoteRemovePoint = 10,
  kRemotePick = 11,
  kRemoteStatistics = 12,
  kRemoteDateTimeQuery = 13,
  kRemoteLocationQuery = 14,
  kRemoteSunDate = 15,
  kRemoteSunTime = 16,
  kRemoteSunLocation = 17,
};

// By date, time and geographic location.
constexpr int32_t kSunByGeolocation = 2;

// Frame formats a host asks for: RGBA 16-bit with colour corrections, RGBA
// 8-bit, RGBA 16-bit without.
constexpr int kFramesHdr = 1;
constexpr int kFrames8Bit = 2;
// This format leaves `hdr_on` as it is; only formats 1 and 2 switch it.
constexpr int kFramesHdrUncorrected = 4;
// The white level a host's HDR frames take on a display without HDR, in nits.
constexpr int32_t kRemoteHdrWhiteLevel = 80;

// The value types a scene property's change signal is invoked with.
constexpr std::array<int, 11> kRemoteScenePropertyTypes = {
    QMetaType::Bool,   QMetaType::Int,     QMetaType::UInt,       QMetaType::LongLong,
    QMetaType::ULongLong, QMetaType::Double, QMetaType::QString, QMetaType::QByteArray,
    QMetaType::QSize,  QMetaType::Float,   QMetaType::QColor};

// Invokes the change signal of the scene property `name` with `value`, as
// the property's receivers then carry the change out; the stored value is
// left as it is. Other value types and unknown names change nothing.
void announceRemoteSceneProperty(SceneProps& props, const QByteArray& name, const QVariant& value) {
  if (std::find(kRemoteScenePropertyTypes.begin(), kRemoteScenePropertyTypes.end(), value.metaType().id()) ==
      kRemoteScenePropertyTypes.end())
    return;
  const QMetaObject& meta = *props.metaObject();
  const int index = meta.indexOfProperty(name.constData());
  if (index < 0) return;
  const QMetaProperty property = meta.property(index);
  if (!property.hasNotifySignal()) return;
  const QMetaMethod signal = property.notifySignal();
  // A signal without parameters has no place for the value, so it is invoked bare.
  if (signal.parameterCount() == 0) {
    signal.invoke(&props, Qt::DirectConnection);
    return;
  }
  // The conversion works in place, hence the copy. The signal reads its argument as raw data of
  // its own parameter type, so an int 3 sent for a double parameter has to become 3.0 first; a
  // value that does not convert invokes nothing.
  QVariant argument = value;
  if (!argument.convert(signal.parameterMetaType(0))) return;
  // The generic argument only points into `argument`. The direct connection runs the receivers
  // before this call returns, while that data still exists.
  signal.invoke(&props, Qt::DirectConnection, QGenericArgument(signal.parameterMetaType(0).name(), argument.constData()));
}

// Sets `key` of `properties` to `value`; nothing when either is missing.
void setRemoteSunProperty(kldx::PropertyList& properties, const char* key, const kldx::Variant& value) {
  if (kldx::Property* property = properties.find(key)) property->setValue(value);
}

// The property only when its value holds `type`, so that a caller may use the matching typed
// accessor at once; null for a missing key or another type.
const kldx::Property* remoteSunProperty(const kldx::PropertyList& properties, const char* key, kldx::Variant::Type type) {
  const kldx::Property* property = properties.find(key);
  return property && property->value().type() == type ? property : nullptr;
}

}  // namespace

// The kind decides how `name` and `value` are read: kind 9 takes two numbers from the name and a
// vector from the value, kind 5 only a slot number from the value. The renderer must exist, as it
// is used without a test, while the host may be null and is tested where a reply is sent.
void AppLiveLink::applyRemoteUpdate(const LiveLinkRemoteUpdateTaskInfo& task) {
  ViewportRendering* const renderer = app.viewportRenderer();
  kldx::LiveLinkHost* host = renderer->liveLinkHost();
  switch (task.remoteTask) {
    case kRemoteSubState: {
      AppEditingSession* session = app.editing();
      if (!session) return;
      std::unique_ptr<SubStateChangeAction> change =
          SubStateChangeAction::fromRequest(*session, task.value.toLongLong(), QString::fromUtf8(task.name));
      // A request that yields no action leaves the scene and the undo history untouched.
      if (!change) return;
      // The change is carried out before the push, because the history takes ownership and leaves
      // `change` null.
      change->redo();
      app.undoHistory().push(std::move(change), false);
      return;
    }
    case kRemotePostOption: {
      kldx::PropertyList* options = app.postProcessingOptions();
      kldx::Property* option = options ? options->find(task.name.constData()) : nullptr;
      if (!option) return;
      // The option's present value goes into the conversion beside the new one; when no result
      // comes back, the option keeps what it had.
      if (const std::optional<kldx::Variant> converted = qVariantToVariant(option->value(), task.value))
        option->setValue(*converted);
      return;
    }
    case kRemoteRendererOption:
      renderer->setRendererOption(task.name, task.value);
      return;
    case kRemoteSceneProperty:
      announceRemoteSceneProperty(app.sceneProps(), task.name, task.value);
      return;
    case kRemoteSwitchCamera: {
      bool ok = false;
      // toInt() gives 0 for a value that is no number, and 0 is also the first slot, so `ok` has
      // to tell the two apart.
      const int slot = task.value.toInt(&ok);
      const std::vector<CameraConfig*>& slots = app.cameraSlots();
      if (ok && slot >= 0 && slot < static_cast<int>(slots.size())) app.onCamLoad(slots[slot], false);
      return;
    }
    case kRemoteCameraTransform: {
      CameraConfig* slot = app.lastUsedCamera();
      // The view is built from the first keyframe, so a camera without keyframes cannot be moved
      // this way.
      if (!slot || slot->keyframes.empty()) return;
      CameraView view = cameraViewOfKeyframe(slot->keyframes.front());
      // Only the transform is replaced; whatever else the view holds stays as the keyframe gave
      // it.
      view.transform = task.value.value<KUtils::Transform>();
      // The pose comes from the peer: only a finite one moves the camera.
      const KUtils::Transform& pose = view.transform;
      // All twelve numbers, three vectors and the offset, are tested before the camera is touched,
      // so one NaN or infinity drops the whole update rather than part of it.
      for (int c = 0; c < 3; ++c) {
        if (!std::isfinite(pose.m[c].x) || !std::isfinite(pose.m[c].y) || !std::isfinite(pose.m[c].z)) return;
      }
      if (!std::isfinite(pose.offset.x) || !std::isfinite(pose.offset.y) || !std::isfinite(pose.offset.z)) return;
      // Resolution, camera type, scene camera and settings are those of the last used camera,
      // passed on unchanged with the new pose.
      app.moveCameraTo({view, slot->resolution, slot->cameraType, slot->sceneCamera}, slot->settings, true, false,
                   SmoothChangeCameraAction::kSwitchCamera);
      return;
    }
    case kRemoteClose:
      closeRequested();
      return;
    case kRemoteFrameBuffers:
      requestFrameBufferSequence(task.value.toInt());
      return;
    case kRemoteAddPoint: {
      // "id,type", both decimal.
      const QList<QByteArray> parts = task.name.split(',');
      bool idRead = false;
      bool typeRead = false;
      // A name "12,3" gives id 12 and type 3. With "12" or "12,3,4" the part count is wrong and
      // both flags stay false; with "12,x" only the type's does. In each case no point is added.
      const uint32_t id = parts.size() == 2 ? parts[0].toUInt(&idRead) : 0;
      const uint32_t type = parts.size() == 2 ? parts[1].toUInt(&typeRead) : 0;
      if (idRead && typeRead) renderer->addPointOfInterest(id, type, task.value.value<KUtils::Vector>());
      return;
    }
    case kRemoteRemovePoint: {
      bool read = false;
      // The flag separates a real id 0 from an unreadable name, for which toUInt() also gives 0.
      const uint32_t id = task.name.toUInt(&read);
      if (read) renderer->removePointOfInterest(id);
      return;
    }
    case kRemotePick: {
      const KUtils::Vector at = task.value.value<KUtils::Vector>();
      // The pixel comes from the peer: only finite values within the int
      // range may be converted.
      constexpr float kLargestPickPixel = 1.0e6f;
      // A NaN compares false with the limit and would pass it, so finiteness is tested separately.
      // The limit lies well inside the int range, beyond which the casts below would be undefined;
      // they cut the fraction, so 12.9 becomes pixel 12.
      if (!std::isfinite(at.x) || !std::isfinite(at.y) || std::fabs(at.x) > kLargestPickPixel ||
          std::fabs(at.y) > kLargestPickPixel)
        return;
      const std::optional<ViewportRendering::SurfacePick> hit =
          renderer->pickSurface(static_cast<int>(at.x), static_cast<int>(at.y));
      // A pick that meets no surface sends no reply.
      if (hit && host) host->sessionControl().sendWorldCoordinates(hit->position, hit->distance);
      return;
    }
    case kRemoteStatistics:
      // The server answers through its callback; without one, or when it
      // refuses, the empty reply.
      if (StreamServer* server = app.streamingServer(); server && server->requestStatistics()) return;
      if (host) host->sessionControl().sendStreamingStatistics(0, 0, nullptr);
      return;
    case kRemoteDateTimeQuery:
    case kRemoteLocationQuery: {
      const kldx::PropertyList* sun = renderer->sunProperties();
      // Without sun properties or a host, either query stays unanswered.
      if (!sun || !host) return;
      if (task.remoteTask == kRemoteLocationQuery) {
        if (const kldx::Property* place = remoteSunProperty(*sun, "geo_coordinates", kldx::Variant::Type::GeoCoords)) {
          const kldx::GeoCoords& coordinates = place->value().asGeoCoords();
          host->sessionControl().sendSceneGeoLocation(coordinates.first, coordinates.second);
        }
        return;
      }
      const kldx::Property* date = remoteSunProperty(*sun, "date", kldx::Variant::Type::Date);
      const kldx::Property* time = remoteSunProperty(*sun, "time", kldx::Variant::Type::Time);
      const kldx::Property* saving = sun->find("daylight_saving_time");
      const kldx::Property* zone = sun->find("time_zone");
      // A reply needs all four properties: the clock is worked out from time, daylight saving and
      // zone together, and the date is sent beside it as stored.
      if (!date || !time || !saving || !zone) return;
      const RemoteSunClock clock =
          remoteSunClock(time->value().asTime(), saving->value().asBool(), zone->value().asInt());
      const kldx::Date& day = date->value().asDate();
      host->sessionControl().sendSceneDateTime(clock.timeOfDay, clock.utcOffset, day.day, day.month, day.year);
      return;
    }
    case kRemoteSunDate:
    case kRemoteSunTime:
    case kRemoteSunLocation:
      // The three kinds share one helper, which reads `remoteTask` again to tell them apart.
      applyRemoteSunChange(task);
      return;
    default:
      return;
  }
}

// Suits the HDR option to the format first and asks the renderer for the frames last. A format
// other than 1, 2 or 4, such as the 0 that a value without a number turns into, switches and logs
// nothing but still goes to the renderer.
void AppLiveLink::requestFrameBufferSequence(int format) {
  ViewportRendering* const renderer = app.viewportRenderer();
  kldx::PropertyList* options = app.postProcessingOptions();
  kldx::Property* hdr = options ? options->find("hdr_on") : nullptr;
  const bool hdrOn = hdr && hdr->value().asBool();
  if (format == kFrames8Bit) {
    // `hdrOn` is true only when the option was found, so `hdr` is not null here.
    if (hdrOn) hdr->setValue(kldx::Variant(false));
    kldx::logInfo("Frame buffer request sequence in format RGBA 8 bit channel");
  } else if (format == kFramesHdr) {
    // The white level is touched only when HDR goes from off to on; a request that finds HDR
    // already on keeps the level in use. `options` cannot be null here, since `hdr` was found in
    // it.
    if (hdr && !hdrOn) {
      kldx::Property* white = options->find("hdr_white_level");
      if (white && !renderer->hdrDisplayAvailable()) {
        if (const std::optional<kldx::Variant> nits = qVariantToVariant(white->value(), kRemoteHdrWhiteLevel))
          white->setValue(*nits);
      }
      hdr->setValue(kldx::Variant(true));
    }
    kldx::logInfo("Frame buffer request sequence in format RGBA 16 bit channel(HDR)");
  } else if (format == kFramesHdrUncorrected) {
    kldx::logInfo("Frame buffer request sequence in format RGBA 16 bit channel(HDR) without color corrections");
  }
  renderer->requestLiveLinkFrames(format);
}

void AppLiveLink::applyRemoteSunChange(const LiveLinkRemoteUpdateTaskInfo& task) {
  kldx::PropertyList* sun = app.viewportRenderer()->sunProperties();
  if (!sun) return;
  // The mode is switched ahead of the value for all three kinds, and stays switched even when the
  // list lacks the property that the value is meant for.
  setRemoteSunProperty(*sun, "sun_position_mode", kldx::Variant(kSunByGeolocation));
  kldx::Variant value;
  switch (task.remoteTask) {
    case kRemoteSunDate:
      // The variant takes its type before the typed accessor is written through; the other two
      // kinds keep the same order.
      value.resetType(kldx::Variant::Type::Date);
      value.asDate() = task.value.value<kldx::Date>();
      setRemoteSunProperty(*sun, "date", value);
      return;
    case kRemoteSunLocation:
      value.resetType(kldx::Variant::Type::GeoCoords);
      value.asGeoCoords() = task.value.value<kldx::GeoCoords>();
      setRemoteSunProperty(*sun, "geo_coordinates", value);
      return;
    // applyRemoteUpdate() passes only kinds 15, 16 and 17, so what arrives here is the time.
    default:
      value.resetType(kldx::Variant::Type::Time);
      value.asTime() = task.value.value<kldx::Time>();
      setRemoteSunProperty(*sun, "time", value);
      // For this kind the task's name carries the offset. When no zone can be had from it, the new
      // time still stands and the zone stays as it was.
      if (const std::optional<int> zone = timeZoneOfOffset(task.name))
        setRemoteSunProperty(*sun, "time_zone", kldx::Variant(static_cast<int32_t>(*zone)));
      return;
  }
}
