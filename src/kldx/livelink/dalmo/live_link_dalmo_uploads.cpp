// What the review-session client sends once its connection stands: the
// created session's uploads, the user's camera and the answers to the
// session server's requests.

#include <cstdio>

#include "kldx/livelink/link2/live_link2_manager.h"
#include "live_link_dalmo_controller.h"
#include "kldx/render_log.h"
#include "kutils/files/path_text.h"

namespace kldx {

using Morvo::Err;
using Morvo::Networking::AssetFile;
using Morvo::ProtoMessages::Ptr;
namespace VS = Morvo::Dalmo;

namespace {

constexpr Morvo::Networking::AttachmentID kUploadSceneFile = 100;
constexpr Morvo::Networking::AttachmentID kUploadConfigFile = 101;
constexpr Morvo::Networking::AttachmentID kUploadAssetFile = 102;
constexpr Morvo::Networking::AttachmentID kViewPointPicture = 105;
constexpr int kUploadSceneType = 1;
constexpr int kUploadFileType = 2;
constexpr uint32_t kUploadChunkBytes = 16384;

// A file attachment's hint: the name with its terminating zero byte.
void fillUploadHint(Morvo::Buffer& hint, const std::string& name) { hint.append(name.c_str(), name.size() + 1); }

void setDalmoVector(VS::Proto::Vector& to, float x, float y, float z) {
  to.set_x(x);
  to.set_y(y);
  to.set_z(z);
}

}  // namespace

bool LiveLinkDalmoController::send(Ptr<VS::VMessage> message) {
  return m_manager.sendSessionProtocolMessage(std::move(message));
}

AssetFile::Ref LiveLinkDalmoController::openUploadFile(const std::string& path, const char* what, bool logFailure) {
  AssetFile::Ref file = m_assetPool->newAssetFile(KUtils::getPathDirectory(path.c_str()),
                                                  KUtils::getPathFileName(path.c_str()), nullptr);
  uint32_t blockSize = kUploadChunkBytes;
  Err err;
  if (file && file->openExisting(err, blockSize, AssetFile::Open_ReadOnly)) return file;
  if (logFailure)
    LogSink::logError(m_log, "Unable to open %s file %s. Error info: %s, code: %d", what, path.c_str(),
                      err.getErrMsg() ? err.getErrMsg() : "", err.getCode());
  return {};
}

bool LiveLinkDalmoController::uploadScene() {
  if (!m_request || m_request->join) return false;
  // A server that asks again gets nothing more: the scene is on its way.
  if (m_request->sceneUploaded) return true;
  const DalmoCreateSessionRequest& request = m_request->request;
  // Queued uploads hold files of the pool, which the pump's worker releases:
  // one pool per attempt, shared between threads.
  if (!m_assetPool) {
    m_assetPool = std::make_unique<Morvo::Networking::AssetFilePool>();
    m_assetPool->enableThreadSafety();
  }
  AssetFile::Ref scene = openUploadFile(request.scenePath, "scene", true);
  if (!scene) return false;
  auto message = VS::UploadScene::make();
  Err err;
  Morvo::Buffer sceneHint;
  fillUploadHint(sceneHint, request.sceneName);
  message->addFileAttachment(err, kUploadSceneFile, scene, kUploadSceneType, &sceneHint, 0, 0);
  message->payload.set_scene_name(request.sceneName);
  message->payload.set_asset_count(static_cast<uint32_t>(request.fileCount()));
  message->payload.set_upload_id(0);
  if (!request.configPath.empty()) {
    // A configuration file that cannot be opened is left out.
    if (AssetFile::Ref config = openUploadFile(request.configPath, "configuration", false)) {
      const std::string name = KUtils::getPathFileName(request.configPath.c_str()).ptr();
      Morvo::Buffer configHint;
      fillUploadHint(configHint, name);
      message->addFileAttachment(err, kUploadConfigFile, config, kUploadFileType, &configHint, 0, 0);
      message->payload.set_pellorn_filename(name);
    }
  }
  if (err.hasError()) {
    LogSink::logError(m_log, "Unable to attach the scene file %s. Error info: %s, code: %d", request.scenePath.c_str(),
                      err.getErrMsg(), err.getCode());
    return false;
  }
  if (!send(Ptr<VS::VMessage>(message.release()))) return false;
  m_request->sceneUploaded = true;
  m_request->uploadInFlight = 0;
  return true;
}

bool LiveLinkDalmoController::uploadAsset(uint32_t id, const DalmoCreateSessionRequest::File& file) {
  if (!m_request || m_request->join || file.path.empty() || !m_assetPool) return false;
  AssetFile::Ref asset = openUploadFile(file.path, "asset", true);
  if (!asset) return false;
  auto message = VS::UploadAsset::make();
  Err err;
  Morvo::Buffer hint;
  fillUploadHint(hint, file.name);
  message->addFileAttachment(err, kUploadAssetFile, asset, kUploadFileType, &hint, 0, 0);
  message->payload.set_name(file.name);
  message->payload.set_upload_id(id);
  if (err.hasError() || !send(Ptr<VS::VMessage>(message.release()))) {
    LogSink::logError(m_log, "Send asset %s failed.", file.path.c_str());
    return false;
  }
  return true;
}

void LiveLinkDalmoController::onUploadAcknowledged(bool accepted, uint32_t id) {
  if (!m_request || !accepted) return;
  const DalmoCreateSessionRequest& request = m_request->request;
  // Only the acknowledgement of the upload in flight moves the uploads on:
  // the scene (0), then its assets (1 to the count), one after the other.
  if (m_request->uploadInFlight != id) return;
  m_request->uploadInFlight.reset();
  if (m_progress) m_progress->setStep(static_cast<int>(id) + 1);
  if (id >= request.fileCount()) return;
  if (!uploadAsset(id + 1, (*request.files)[id])) {
    abortSession();
    return;
  }
  m_request->uploadInFlight = id + 1;
}

// --- Camera exchange

void LiveLinkDalmoController::resetCamera(const std::string& nickName) {
  char name[512];
  std::snprintf(name, sizeof name, "dalmopvt_AvatarNode_%s@node", nickName.c_str());
  std::lock_guard lock(m_statusLock);
  m_cameraPending = false;
  m_cameraReady = true;
  m_lastCamera = {};
  m_avatarName = name;
}

std::string LiveLinkDalmoController::avatarNodeName() const {
  std::lock_guard lock(m_statusLock);
  return m_avatarName;
}

bool LiveLinkDalmoController::sendCamera(const std::array<float, 12>& t) {
  auto message = VS::UserMainCameraRepositioned::make();
  auto* transform = message->payload.mutable_transform();
  auto* matrix = transform->mutable_matrix();
  setDalmoVector(*matrix->mutable_row0(), t[0], t[1], t[2]);
  setDalmoVector(*matrix->mutable_row1(), t[3], t[4], t[5]);
  setDalmoVector(*matrix->mutable_row2(), t[6], t[7], t[8]);
  setDalmoVector(*transform->mutable_offset(), t[9], t[10], t[11]);
  return send(Ptr<VS::VMessage>(message.release()));
}

bool LiveLinkDalmoController::updateCamera(const std::array<float, 12>& transform) {
  bool sendNow = false;
  {
    std::lock_guard lock(m_statusLock);
    if (m_state != DalmoHosting && m_state != DalmoJoined) return false;
    // Exact: a NaN never equals, so such a camera always counts as changed.
    bool same = true;
    for (size_t i = 0; i < transform.size(); ++i) same = same && transform[i] == m_lastCamera[i];
    if (same) return false;
    m_cameraPending = true;
    m_lastCamera = transform;
    if (m_cameraReady) {
      m_cameraPending = false;
      m_cameraReady = false;
      sendNow = true;
    }
  }
  // A camera that cannot be sent still waits for its acknowledgement.
  if (sendNow) sendCamera(transform);
  return true;
}

void LiveLinkDalmoController::onCameraAcknowledged() {
  std::array<float, 12> next{};
  {
    std::lock_guard lock(m_statusLock);
    m_cameraReady = true;
    if (!m_cameraPending) return;
    m_cameraPending = false;
    m_cameraReady = false;
    next = m_lastCamera;
  }
  sendCamera(next);
}

// --- Session messages

bool LiveLinkDalmoController::sendRenderStarted() { return send(Ptr<VS::VMessage>(VS::RenderStarted::make().release())); }

void LiveLinkDalmoController::sendNewViewPoint(const DalmoViewPoint& viewPoint) {
  auto message = VS::NewViewPoint::make();
  message->payload.set_name(viewPoint.name);
  message->payload.set_view_point_index(viewPoint.index);
  Morvo::Buffer picture;
  picture.append(viewPoint.picture.data(), viewPoint.picture.size());
  Err err;
  message->addMemAttachment(err, kViewPointPicture, picture);
  send(Ptr<VS::VMessage>(message.release()));
}

bool LiveLinkDalmoController::sendWorldCoordinates(const KUtils::Vector& position, float distance) {
  auto message = VS::WorldCoordinates::make();
  setDalmoVector(*message->payload.mutable_position(), position.x, position.y, position.z);
  message->payload.set_distance(distance);
  return send(Ptr<VS::VMessage>(message.release()));
}

bool LiveLinkDalmoController::sendStreamingStatistics(uint32_t valueA, int32_t valueB,
                                                      const std::vector<DalmoPeerStatistics>* peers) {
  auto message = VS::StreamingStatistics::make();
  message->payload.set_stat_value_3(valueA);
  message->payload.set_stat_value_2(static_cast<uint32_t>(valueB));
  if (peers) {
    for (const DalmoPeerStatistics& peer : *peers) {
      auto* entry = message->payload.add_peers();
      entry->set_peer_stat(peer.value);
      entry->set_codec(peer.codec);
    }
  }
  return send(Ptr<VS::VMessage>(message.release()));
}

bool LiveLinkDalmoController::sendSceneDateTime(float timeOfDay, float utcOffset, int32_t datePart1,
                                                int32_t datePart2, int32_t datePart3) {
  auto message = VS::SceneDateTime::make();
  message->payload.set_date_part_1(static_cast<uint32_t>(datePart1 - 1));
  message->payload.set_date_part_2(static_cast<uint32_t>(datePart2));
  message->payload.set_date_part_3(static_cast<uint32_t>(datePart3));
  message->payload.set_time_of_day(timeOfDay);
  message->payload.set_utc_offset(utcOffset);
  return send(Ptr<VS::VMessage>(message.release()));
}

bool LiveLinkDalmoController::sendSceneGeoLocation(float first, float second) {
  auto message = VS::SceneGeoLocation::make();
  message->payload.set_coordinate_1(second);
  message->payload.set_coordinate_2(first);
  return send(Ptr<VS::VMessage>(message.release()));
}

}  // namespace kldx
