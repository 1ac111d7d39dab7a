#pragma once
// The tracking service: product records, numbered event names, events
// queued to a provider on the worker thread "MGTLoop", and the user's
// feedback levels (KELO_SEND_ANONYMIZED_FEEDBACK chooses the provider: 1 the
// outside library, 2 a local track file, anything else nothing).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kutils/errors/error_code.h"
#include "telemetry/track_provider.h"

namespace KUtils {

class Tracker;

class TrackingService : public PluginBase {
 public:
  virtual int getAnonymousFeedbackLevel(bool reread) = 0;
  virtual int getPersonalizedFeedbackLevel(bool reread) = 0;
  virtual bool isSessionStarted() const = 0;
  virtual void setProductInfo(const char* name, const char* second, const char* version, const char* build) = 0;
  virtual void addProductInfo(const TrackedProductInfo& record) = 0;
  virtual int startSession() = 0;
  virtual int endSession() = 0;
};

// The interfaces the tracker lists: identities whose owner is the tracker
// (releasing one through its owner does nothing).
class TrackerInterface : public PluginInterface {
 public:
  TrackerInterface(Tracker& tracker, uint64_t id, const char* name) : m_tracker(tracker), m_id(id), m_name(name) {}
  uint64_t getInterfaceID() const override { return m_id; }
  const char* getInterfaceName() const override { return m_name; }
  PluginBase* getOwner() const override;
  void release() override {}
  Tracker& tracker() const { return m_tracker; }

 private:
  Tracker& m_tracker;
  uint64_t m_id;
  const char* m_name;
};

class EventTrackingInterface : public TrackerInterface {
 public:
  static constexpr uint64_t kId = 2016061542;
  explicit EventTrackingInterface(Tracker& t) : TrackerInterface(t, kId, "EVENT_TRACKING_INTERFACE") {}
};

class ExceptionTrackingInterface : public TrackerInterface {
 public:
  static constexpr uint64_t kId = 2016061543;
  explicit ExceptionTrackingInterface(Tracker& t) : TrackerInterface(t, kId, "EXCEPTION_TRACKING_INTERFACE") {}
};

class TrackingServicePersistentSettingsInterface : public TrackerInterface {
 public:
  static constexpr uint64_t kId = 2016090142;
  explicit TrackingServicePersistentSettingsInterface(Tracker& t)
      : TrackerInterface(t, kId, "TRACKING_SERVICE_PERSISTENT_SETTINGS_INTERFACE") {}
};

class Tracker : public TrackingService {
 public:
  Tracker();
  ~Tracker() override;

  int getAnonymousFeedbackLevel(bool reread) override;
  int getPersonalizedFeedbackLevel(bool reread) override;
  bool isSessionStarted() const override { return m_started; }
  void setProductInfo(const char* name, const char* second, const char* version, const char* build) override;
  void addProductInfo(const TrackedProductInfo& record) override;
  int startSession() override;
  int endSession() override;

  // Events.
  int registerEvent(int32_t id, const char* group, const char* name, bool replace);
  int trackEvent(const char* group, const char* name);
  int trackDouble(const char* group, const char* name, double value);
  int trackInt(const char* group, const char* name, int32_t value) { return trackInt64(group, name, value); }
  int trackInt64(const char* group, const char* name, int64_t value);
  int trackString(const char* group, const char* name, const CharString& value);
  int trackData(const char* group, const char* name, const void* data, int64_t size, const char* description);
  int trackEventById(int32_t id);
  int trackDoubleById(int32_t id, double value);
  int trackIntById(int32_t id, int32_t value) { return trackInt64ById(id, value); }
  int trackInt64ById(int32_t id, int64_t value);
  int trackStringById(int32_t id, const CharString& value);
  // Exceptions.
  int trackErrorCode(const ErrorCode& chain);
  int trackException(const char* group, const char* name, const char* message, const char* stackTrace);
  // Persistent levels in the registry environment (HKEY_CURRENT_USER\Environment).
  int saveFeedbackLevels(int anonymous, int personalized);
  int reloadFeedbackLevels();

  const TrackedProductInfo& product() const { return m_product; }

 private:
  int post(TrackingEvent& event);
  std::pair<std::string, std::string> eventName(int32_t id) const;
  void stopLoop(bool abort);
  void runLoop(TrackProviderBase* provider);

  EventTrackingInterface m_eventInterface{*this};
  ExceptionTrackingInterface m_exceptionInterface{*this};
  TrackingServicePersistentSettingsInterface m_settingsInterface{*this};

  TrackedProductInfo m_product;
  std::vector<TrackedProductInfo> m_additional;
  std::unique_ptr<PConsoleTrackProvider> m_consoleProvider;
  TrackProviderBase* m_libraryProvider = nullptr;
  TrackProviderBase* m_provider = nullptr;  // the one in use
  std::atomic<bool> m_started{false};
  std::map<int32_t, std::pair<std::string, std::string>> m_events;

  // The event loop.
  std::thread m_worker;
  std::mutex m_queueLock;
  std::condition_variable m_wake;
  std::condition_variable m_changed;  // started or finished
  std::deque<TrackingEvent> m_queue;
  std::atomic<int32_t> m_state{0};  // 0 idle, 1 running, 2 stopping, -3/-5 failures
  std::atomic<int32_t> m_stop{0};   // 0 none, 1 finish the queue, 2 abort
  std::atomic<int32_t> m_refusal{0};
  std::string m_workDirectory;
};

// A new tracker as a tracking service; the caller deletes it.
TrackingService* newTracker();
// The program's one tracking service, made on first use and kept until the
// process ends; null when it cannot be made (the next call tries again).
TrackingService* processTrackingService();
// The telemetry work directory: $KELO_FEEDBACK_WORK_DIR, else "telemetry"
// in the utility library's work directory.
std::string getTelemetryWorkDirectory();

}  // namespace KUtils
