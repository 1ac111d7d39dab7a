#pragma once
// Fakes of what serves a live link 2 session in tests: a log and a
// renderer that record what they are given, the asset store, settings,
// frame handler and light lookup, and a scratch folder of the test's own.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "kldx/livelink/confined_name.h"
#include "kldx/livelink/link2/live_link2_manager.h"
#include "morvo_networking/networking_context.h"
#include "test_paths.h"

namespace kldx::testing {

class RecordingLog {
 public:
  RecordingLog() {
    sink.userData = this;
    sink.callback = [](void* self, const char* text, int level, int) {
      auto& log = *static_cast<RecordingLog*>(self);
      std::lock_guard lock(log.m_lock);
      std::string line(text);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      log.m_lines.push_back({level, line});
    };
  }
  // Lines of that level holding the text.
  int count(int level, const std::string& text) const {
    std::lock_guard lock(m_lock);
    int n = 0;
    for (const auto& [lineLevel, line] : m_lines) n += lineLevel == level && line.find(text) != std::string::npos;
    return n;
  }
  int countAnyLevel(const std::string& text) const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(std::ranges::count_if(
        m_lines, [&](const auto& entry) { return entry.second.find(text) != std::string::npos; }));
  }
  std::string all() const {
    std::lock_guard lock(m_lock);
    std::string text;
    for (const auto& [level, line] : m_lines) text += std::to_string(level) + " " + line + "\n";
    return text;
  }

  LogSink sink;

 private:
  mutable std::mutex m_lock;
  std::vector<std::pair<int, std::string>> m_lines;
};

class RecordingRenderer final : public KUtils::KeloDistributedRenderer,
                                public KUtils::DistributedRendererSetActiveInterface {
 public:
  PluginInterface* getInterface(uint64_t id) const override {
    return id == KUtils::kDistRendSetActiveInterfaceId ? const_cast<RecordingRenderer*>(this) : nullptr;
  }
  KUtils::KeloSequenceData* getSequenceData(const void*, size_t) override { return nullptr; }
  KUtils::KeloFrameData* getFrameData(const void*, size_t) override { return nullptr; }
  KUtils::KeloImageData* getImageData() override { return nullptr; }
  int sequenceParamsSize(void*) override { return 0; }
  int frameParamsSize(void*) override { return 0; }
  void applyPreRenderSceneChanges(const void* buffer, size_t size, int) override {
    std::lock_guard lock(m_lock);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    m_applied.emplace_back(bytes, bytes + size);
  }
  void activate() override { ++activations; }
  void deactivate() override { ++deactivations; }

  std::vector<std::vector<uint8_t>> applied() const {
    std::lock_guard lock(m_lock);
    return m_applied;
  }

  std::atomic<int> activations{0};
  std::atomic<int> deactivations{0};

 private:
  mutable std::mutex m_lock;
  std::vector<std::vector<uint8_t>> m_applied;
};

// A folder of the test's own, removed with it.
class LiveLinkScratchFolder {
 public:
  LiveLinkScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "livelink_test_XXXXXX").string();
    m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~LiveLinkScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  LiveLinkScratchFolder(const LiveLinkScratchFolder&) = delete;
  LiveLinkScratchFolder& operator=(const LiveLinkScratchFolder&) = delete;

  std::string file(const std::string& name, const std::string& content) const {
    const std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// A cache folder of the test's own; the scene check answers as told.
class FakeAssetStore final : public SceneAssetStore {
 public:
  int checkSceneFile(const std::string& path, int64_t size, int64_t modTime) override {
    std::lock_guard lock(m_lock);
    checked.push_back(path + " " + std::to_string(size) + " " + std::to_string(modTime));
    return checkAnswer;
  }
  Morvo::Networking::AssetFile::Ref getAssetFile(const std::string& name) override {
    if (!isConfinedName(name)) return {};
    return m_pool.newAssetFile(KUtils::CharString(m_folder.path().c_str()), KUtils::CharString(name.c_str()), nullptr);
  }
  std::string assetFolder() const override { return m_folder.path(); }
  void setCompanionConfigPath(const std::string& path) override {
    std::lock_guard lock(m_lock);
    m_companion = path;
  }
  std::string companionConfigPath() const override {
    std::lock_guard lock(m_lock);
    return m_companion;
  }
  void forgetSession() override {
    std::lock_guard lock(m_lock);
    m_companion.clear();
    ++forgotten;
  }

  std::atomic<int> forgotten{0};
  std::atomic<int> checkAnswer{2};
  std::vector<std::string> checked;

 private:
  mutable std::mutex m_lock;
  LiveLinkScratchFolder m_folder;
  std::string m_companion;
  Morvo::Networking::AssetFilePool m_pool;
};

class FakeSettings final : public RemoteSettingsHandling {
 public:
  void onRemotePropertyChanged(const Morvo::LiveLink::Proto::MsgPellornPropertyChanged& change) override {
    std::lock_guard lock(m_lock);
    properties.push_back(change.property().prop_name());
  }
  void onChangeSceneProp(int32_t propId, const std::string& value) override {
    std::lock_guard lock(m_lock);
    sceneProps.push_back(std::to_string(propId) + "=" + value);
  }
  void start(uint64_t flags) override { startedWith = static_cast<int64_t>(flags); }
  uint64_t stop(bool clear) override {
    stops += clear;
    return 0;
  }
  std::vector<std::string> propertyNames() const {
    std::lock_guard lock(m_lock);
    return properties;
  }

  std::atomic<int64_t> startedWith{-1};
  std::atomic<int> stops{0};
  std::vector<std::string> properties;
  std::vector<std::string> sceneProps;

 private:
  mutable std::mutex m_lock;
};

// Answers each frame request at once through the manager, as the frame
// handler does from the session's thread.
class FakeFrames final : public FrameRequestHandling {
 public:
  void onImageDataRequest(const Morvo::LiveLink::Proto::MsgImageDataRequest& request) override {
    ++requests;
    auto result = Morvo::LiveLink::ImageDataResult::make();
    result->payload.set_width(request.channels_size());
    result->payload.set_height(7);
    if (manager) manager->sendLiveLinkMessage(Morvo::ProtoMessages::Ptr<Morvo::DR2::DR2Message>(result.release()));
  }
  void setUseSharedMemory(bool use) override { sharedMemory = use; }
  void reset() override { ++resets; }

  LiveLink2Manager* manager = nullptr;
  std::atomic<int> requests{0};
  std::atomic<bool> sharedMemory{false};
  std::atomic<int> resets{0};
};

// The tests' scene has no lights.
class SceneWithoutLights final : public LightLookup {
 public:
  std::optional<Light> light(const PropertyOwner&) const override { return std::nullopt; }
  bool sunTransform(const PropertyOwner&, float (&)[12]) const override { return false; }
};

}  // namespace kldx::testing
