/*
 * Queues usage and error events from calling threads and hands them one at a time to a provider on
 * a single worker thread. A session starts in startSession, which checks the product record and
 * feedback level, picks a provider and waits for the worker's answer; endSession lets the queue
 * drain. The track calls build an event and go through post, which refuses it outside a running
 * session. m_state and m_stop carry the handshake between the two sides. Feedback levels and the
 * work directory are shared by the whole process and kept until reloadFeedbackLevels drops them.
 */
#include "telemetry/tracker.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "kutils/files/temp_files.h"
#include "system/registry_key.h"

namespace KUtils {
namespace {

constexpr const char* kAnonymousVariable = "KELO_SEND_ANONYMIZED_FEEDBACK";
constexpr const char* kPersonalizedVariable = "KELO_SEND_PERSONALIZED_FEEDBACK";
constexpr const char* kUserEnvironment = "Environment";
constexpr const char* kMachineEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Holds pointers to string literals, so the table can be constexpr; the Tracker constructor copies
// the texts into m_events.
struct BuiltInEvent {
  int32_t id;
  const char* group;
  const char* name;
};

// The event names every tracker knows, in registration order.
constexpr BuiltInEvent kBuiltInEvents[] = {
    {0, "None", "None"},
    {1, "RenderConfiguration", "max_render_threads"}, {2, "RenderConfiguration", "interactive"},
    {3, "RenderConfiguration", "engine"}, {4, "RenderConfiguration", "separate_process"},
    {5, "RenderConfiguration", "low_gpu_thread_priority"},
    {6, "DRSettings", "dr_mode"}, {7, "DRSettings", "num_hosts"}, {8, "DRSettings", "app_slave"},
    {9, "FrameEnd", "frame_time"}, {10, "FrameEnd", "num_pixels"}, {11, "FrameEnd", "pixel_time"},
    {12, "FrameEnd", "pixel_per_core_time"},
    {13, "FrameInfo", "image_width"}, {14, "FrameInfo", "image_height"}, {15, "FrameInfo", "max_render_threads"},
    {16, "FrameInfo", "num_dr_servers"}, {17, "FrameInfo", "render_time"}, {18, "FrameInfo", "memory_usage"},
    {19, "FrameInfo", "abort_flag"},
    {20, "RenderEnd", "status"},
    {40, "SettingsGI", "on"}, {41, "SettingsGI", "refract_caustics"}, {42, "SettingsGI", "reflect_caustics"},
    {43, "SettingsGI", "saturation"}, {44, "SettingsGI", "contrast"}, {45, "SettingsGI", "contrast_base"},
    {46, "SettingsGI", "primary_engine"}, {47, "SettingsGI", "primary_multiplier"},
    {48, "SettingsGI", "secondary_engine"}, {49, "SettingsGI", "secondary_multiplier"},
    {50, "SettingsGI", "ray_distance_on"}, {51, "SettingsGI", "ray_distance"}, {52, "SettingsGI", "ao_on"},
    {53, "SettingsGI", "ao_amount"}, {54, "SettingsGI", "ao_radius"}, {55, "SettingsGI", "ao_subdivs"},
    {80, "SettingsImageSampler", "type"}, {81, "SettingsImageSampler", "min_shade_rate"},
    {82, "SettingsImageSampler", "fixed_subdivs"}, {83, "SettingsImageSampler", "fixed_per_pixel_filtering"},
    {84, "SettingsImageSampler", "dmc_minSubdivs"}, {85, "SettingsImageSampler", "dmc_maxSubdivs"},
    {86, "SettingsImageSampler", "dmc_threshold"}, {87, "SettingsImageSampler", "dmc_per_pixel_filtering"},
    {88, "SettingsImageSampler", "subdivision_minRate"}, {89, "SettingsImageSampler", "subdivision_maxRate"},
    {90, "SettingsImageSampler", "subdivision_jitter"}, {91, "SettingsImageSampler", "subdivision_threshold"},
    {92, "SettingsImageSampler", "subdivision_edges"}, {93, "SettingsImageSampler", "subdivision_normals"},
    {94, "SettingsImageSampler", "subdivision_normals_threshold"},
    {95, "SettingsImageSampler", "progressive_minSubdivs"}, {96, "SettingsImageSampler", "progressive_maxSubdivs"},
    {97, "SettingsImageSampler", "progressive_threshold"}, {98, "SettingsImageSampler", "progressive_maxTime"},
    {99, "SettingsImageSampler", "progressive_bundleSize"}, {100, "SettingsImageSampler", "progressive_showMask"},
    {101, "SettingsImageSampler", "progressive_progNoiseThreshold"},
    {102, "SettingsImageSampler", "progressive_effectsUpdate"}, {103, "SettingsImageSampler", "render_mask_mode"},
    {104, "SettingsImageSampler", "render_mask_clear"},
    {105, "SettingsDMCSampler", "time_dependent"}, {106, "SettingsDMCSampler", "adaptive_amount"},
    {107, "SettingsDMCSampler", "adaptive_threshold"}, {108, "SettingsDMCSampler", "adaptive_min_samples"},
    {109, "SettingsDMCSampler", "subdivs_mult"}, {110, "SettingsDMCSampler", "path_sampler_type"},
    {111, "SettingsDMCSampler", "div_shade_subdivs"}, {112, "SettingsDMCSampler", "random_seed"},
    {113, "SettingsDMCSampler", "use_local_subdivs"},
    {114, "SettingsColorMapping", "type"}, {115, "SettingsColorMapping", "affect_background"},
    {116, "SettingsColorMapping", "dark_mult"}, {117, "SettingsColorMapping", "bright_mult"},
    {118, "SettingsColorMapping", "gamma"}, {119, "SettingsColorMapping", "subpixel_mapping"},
    {120, "SettingsColorMapping", "clamp_output"}, {121, "SettingsColorMapping", "clamp_level"},
    {122, "SettingsColorMapping", "adaptation_only"}, {123, "SettingsColorMapping", "linearWorkflow"},
    {124, "SettingsColorMapping", "exposure"},
    {200, "LightCache", "subdivisions"}, {201, "LightCache", "sample_size"}, {202, "LightCache", "scale"},
    {203, "LightCache", "retrace_enabled"}, {204, "LightCache", "retrace_threshold"},
    {300, "GPUComputeDevice", "type"}, {301, "GPUComputeDevice", "name"}, {302, "GPUComputeDevice", "enabled"},
    {303, "GPUComputeDevice", "memory"}, {304, "GPUComputeDevice", "displays"},
    {350, "GPU", "num_bitmaps"}, {351, "GPU", "num_materials"}, {352, "GPU", "num_static_faces"},
    {353, "GPU", "num_static_nodes"}, {354, "GPU", "num_moving_faces"}, {355, "GPU", "num_moving_nodes"},
    {356, "GPU", "num_dynamic_nodes"}, {357, "GPU", "num_lights"}, {358, "GPU", "ray_bundle_size"},
    {359, "GPU", "rays_per_pixel"}, {360, "GPU", "resize_textures"}, {361, "GPU", "resized_textures_size"},
    {362, "GPU", "memory_used"}, {363, "GPU", "driver_version"}, {364, "GPU", "bits_per_channel"},
    {365, "GPU", "tex_instr_usage"},
    {500, "DMC", "UseLocalSubdivs"},
    {550, "HostAdditional", "render_id"}, {551, "HostAdditional", "average_frame_time"},
    {600, "HostMtls", "total"}, {700, "HostMaps", "total"},
    {800, "HostGeom", "NumInstances"}, {801, "HostGeom", "NumOpaque"}, {802, "HostGeom", "Num2Sided"},
    {803, "HostGeom", "total"}, {804, "HostGeom", "Type4"}, {805, "HostGeom", "Type5"},
    {900, "Rays", "total"}, {901, "Rays", "camera"}, {902, "Rays", "shadow"}, {903, "Rays", "gi"},
    {904, "Rays", "reflection"}, {905, "Rays", "refraction"}, {906, "Rays", "unshaded"},
    {1000, "DenoiserSettings", "enabled"}, {1001, "DenoiserSettings", "radius"}, {1002, "DenoiserSettings", "engine"},
    {1003, "DenoiserSettings", "mode"}, {1004, "DenoiserSettings", "type"},
    {1005, "DenoiserSettings", "noise_level_multiplier"}, {1006, "DenoiserSettings", "threshold"},
    {1007, "DenoiserSettings", "progressive_update"},
    {1100, "StereoscopicSettings", "mode"}, {1101, "StereoscopicSettings", "layout"},
    {1102, "StereoscopicSettings", "follow_vr_view"},
    {1200, "HostRE", "total"}, {1300, "HostAtmos", "total"}, {1400, "HostAmbrelAssets", "total"},
    {5003, "generate.data", "render.id"},
    {5000, "send.event", "render.begin"}, {5001, "send.event", "render.end"},
    {5002, "clear.data", "render.abort"},
    {5005, "store.event", "host.begin"}, {5006, "store.event", "host.end"},
    {5004, "store.message", "frame.end"}, {5007, "store.message", "render.gpu.device"},
    {5008, "send.event", "session.begin"},
    {1500, "session.begin", "hostapp_language"}, {1501, "session.begin", "personalized_telemetry_on"},
    {1600, "store.message", "host.importStats"},
    {1601, "HostImportStats", "host_name"}, {1602, "HostImportStats", "geometries"},
    {1603, "HostImportStats", "materials"}, {1604, "HostImportStats", "textures"},
    {1605, "HostImportStats", "lights"},
};

// The process-wide kept levels and work directory.
struct TrackingSettings {
  // Guards the fields below, since trackers on different threads share this one object. The level
  // getters only bind references to the fields and leave the locking to keptLevel.
  std::mutex lock;
  int anonymous = -1;
  // Kept apart from the level because -1 is also a result of reading: an absent variable is then
  // looked up once and not on each call.
  bool anonymousRead = false;
  int personalized = -1;
  bool personalizedRead = false;
  // Empty means not worked out yet.
  std::string workDirectory;
  // C++ initializes a function-local static once even when several threads arrive together, so the
  // object holding the lock can itself be reached without one.
  static TrackingSettings& instance() {
    static TrackingSettings settings;
    return settings;
  }
};

// A level in C "%i" form; -1 when absent or not a number.
int readLevel(const char* variable) {
  const char* text = std::getenv(variable);
  int value = -1;
  // The %i conversion takes decimal, 0x hexadecimal and leading-zero octal and stops at the first
  // character that does not fit: "2", "0x2" and "2abc" all give 2, while "on" gives -1.
  if (text == nullptr || std::sscanf(text, "%i", &value) != 1) return -1;
  return value;
}

// Reads the variable on the first call or when reread is set, else returns the kept level. The
// references kept and read must be fields of the shared settings, as the lock taken here guards
// only those.
int keptLevel(bool reread, int& kept, bool& read, const char* variable) {
  TrackingSettings& s = TrackingSettings::instance();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!read || reread) {
    kept = readLevel(variable);
    read = true;
  }
  return kept;
}

// A level from the registry environment: the user's, else the machine's.
int registryLevel(const char* variable) {
  const Win32::Registry registry = installerRegistry();
  Win32::RegistryValue value;
  long result = registry.queryValue(Win32::RegistryHive::CurrentUser, kUserEnvironment, variable, value, false);
  // Only a missing user value falls through to the machine's. Another failure, such as denied
  // access, ends in -1 below.
  if (result == Win32::kErrorFileNotFound)
    result = registry.queryValue(Win32::RegistryHive::LocalMachine, kMachineEnvironment, variable, value, false);
  if (result != Win32::kErrorSuccess) return -1;
  std::string text = value.data;
  // Expandable strings can hold %NAME% references, which must be replaced before parsing. A value
  // of a non-text type counts as no level.
  if (value.type == Win32::kRegExpandString)
    text = expandEnvironmentStrings(text);
  else if (value.type != Win32::kRegString)
    return -1;
  if (text.empty()) return -1;
  char* end = nullptr;
  const long level = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a decimal number: "2" gives 2, while "2x" stops at the x and gives 0, a
  // level with which startSession does not start.
  return (end && *end == '\0') ? int(level) : 0;
}

void fillEvent(TrackingEvent& e, int32_t type, const char* group, const char* name) {
  e.type = type;
  e.setGroup(group);
  e.setName(name);
}

}  // namespace

// Defined here because the conversion to PluginBase needs the complete Tracker type, which the
// header only declares ahead of this class.
PluginBase* TrackerInterface::getOwner() const { return &m_tracker; }

// Works the directory out under the lock and returns a copy, so the caller needs no lock. An empty
// result is not kept: a call made before a directory is known does not spoil later ones.
std::string getTelemetryWorkDirectory() {
  TrackingSettings& s = TrackingSettings::instance();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.workDirectory.empty()) {
    const char* set = std::getenv("KELO_FEEDBACK_WORK_DIR");
    // A variable set to empty text counts as unset.
    if (set && *set) {
      s.workDirectory = set;
    } else {
      const CharString work = getWorkDirectory();
      if (work.length() > 0) s.workDirectory = std::string(work.ptr()) + "/telemetry";
    }
  }
  return s.workDirectory;
}

// With nothrow, a failed allocation of the object itself gives null; an exception thrown inside
// the constructor still reaches the caller.
TrackingService* newTracker() { return new (std::nothrow) Tracker(); }

TrackingService* processTrackingService() {
  static std::mutex lock;
  static std::unique_ptr<TrackingService> service;
  // Held over both the test and the creation, so that two first callers cannot each make a
  // tracker. The static pointer keeps ownership, so callers must not delete the result.
  std::lock_guard<std::mutex> guard(lock);
  if (!service) service.reset(newTracker());
  return service.get();
}

// The interfaces are members handed over by address; the destructor removes them in its body,
// while they are still alive.
Tracker::Tracker() {
  addInterface(&m_eventInterface, 0);
  addInterface(&m_exceptionInterface, 0);
  addInterface(&m_settingsInterface, 0);
  // Plain assignment lets a later row with the same id win, unlike registerEvent, which wants
  // replace for that.
  for (const BuiltInEvent& e : kBuiltInEvents) m_events[e.id] = {e.group, e.name};
}

// The order matters: clearing m_started turns new events away, and the loop is told to stop before
// the provider it calls is deleted. The abort form drops events that are still queued.
Tracker::~Tracker() {
  m_started = false;
  stopLoop(true);
  deleteLibraryTrackProvider(&m_libraryProvider);
  removeInterface(&m_eventInterface);
  removeInterface(&m_exceptionInterface);
  removeInterface(&m_settingsInterface);
}

int Tracker::getAnonymousFeedbackLevel(bool reread) {
  TrackingSettings& s = TrackingSettings::instance();
  return keptLevel(reread, s.anonymous, s.anonymousRead, kAnonymousVariable);
}

int Tracker::getPersonalizedFeedbackLevel(bool reread) {
  TrackingSettings& s = TrackingSettings::instance();
  return keptLevel(reread, s.personalized, s.personalizedRead, kPersonalizedVariable);
}

// Null texts become empty, and a missing version becomes "0.0", which satisfies the version test
// in startSession. A null or empty build leaves the earlier texts[3] in place, whereas the other
// three are overwritten.
void Tracker::setProductInfo(const char* name, const char* second, const char* version, const char* build) {
  m_product.texts[0] = CharString(name ? name : "");
  m_product.texts[1] = CharString(second ? second : "");
  m_product.texts[2] = CharString(version && *version ? version : "0.0");
  if (build && *build) m_product.texts[3] = CharString(build);
}

// The records are handed to the provider in initSession, so add them before startSession.
void Tracker::addProductInfo(const TrackedProductInfo& record) { m_additional.push_back(record); }

// Returns 0 when stored, 1 for a null name, and 8 when the id is taken and replace is false. A
// null group is stored as empty text.
int Tracker::registerEvent(int32_t id, const char* group, const char* name, bool replace) {
  if (name == nullptr) return 1;
  if (m_events.count(id) && !replace) return 8;
  m_events[id] = {group ? group : "", name};
  return 0;
}

// An unknown id still yields a usable pair: 7777 becomes group "None" and name "7777", so the ById
// calls send an event instead of failing.
std::pair<std::string, std::string> Tracker::eventName(int32_t id) const {
  const auto it = m_events.find(id);
  return it != m_events.end() ? it->second : std::make_pair(std::string("None"), std::to_string(id));
}

// Moves the event into the queue, so the caller must not rely on its content after a 0. Returns 2
// without a session, 4 when the loop is not running and no worker is left, and 3 when a worker
// exists but is not in its loop; a refused event is not changed.
int Tracker::post(TrackingEvent& event) {
  if (!m_started) return 2;
  if (!m_worker.joinable() && m_state.load() != 1) return 4;
  if (m_state.load() != 1) return 3;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_back(std::move(event));
  }
  // Waking one thread is enough, as only the worker waits on m_wake.
  m_wake.notify_one();
  return 0;
}

int Tracker::trackEvent(const char* group, const char* name) {
  TrackingEvent e;
  fillEvent(e, TrackingEvent::Plain, group, name);
  return post(e);
}

int Tracker::trackDouble(const char* group, const char* name, double value) {
  TrackingEvent e;
  fillEvent(e, TrackingEvent::Double, group, name);
  e.value.number = value;
  return post(e);
}

int Tracker::trackInt64(const char* group, const char* name, int64_t value) {
  TrackingEvent e;
  fillEvent(e, TrackingEvent::Integer, group, name);
  e.value.integer = value;
  return post(e);
}

int Tracker::trackString(const char* group, const char* name, const CharString& value) {
  TrackingEvent e;
  fillEvent(e, TrackingEvent::String, group, name);
  if (value.length() > 0) {
    e.text = value.ptr();
    e.hasText = true;
  }
  return post(e);
}

// The bytes are copied into text, so the caller may free data on return, and value.integer carries
// their count. Null data or a size of zero or less gives count 0 and no bytes.
int Tracker::trackData(const char* group, const char* name, const void* data, int64_t size, const char* description) {
  TrackingEvent e;
  fillEvent(e, TrackingEvent::Data, group, name);
  e.value.integer = data && size > 0 ? size : 0;
  if (e.value.integer > 0) e.text.assign(static_cast<const char*>(data), size_t(size));
  e.extraText = description ? description : "";
  return post(e);
}

int Tracker::trackEventById(int32_t id) {
  // The pair needs a name of its own: the c_str() pointers are valid only while it lives, which
  // here is until the call returns.
  const auto n = eventName(id);
  return trackEvent(n.first.c_str(), n.second.c_str());
}
int Tracker::trackDoubleById(int32_t id, double value) {
  const auto n = eventName(id);
  return trackDouble(n.first.c_str(), n.second.c_str(), value);
}
int Tracker::trackInt64ById(int32_t id, int64_t value) {
  const auto n = eventName(id);
  return trackInt64(n.first.c_str(), n.second.c_str(), value);
}
int Tracker::trackStringById(int32_t id, const CharString& value) {
  const auto n = eventName(id);
  return trackString(n.first.c_str(), n.second.c_str(), value);
}

// Sends one event per record, from the head inward, so an error with two inner errors gives three
// events. The result is that of the last post, or -1 for an empty chain.
int Tracker::trackErrorCode(const ErrorCode& chain) {
  int result = -1;
  for (const ErrorRecord* r = chain.head(); r != nullptr; r = r->inner) {
    TrackingEvent e;
    fillEvent(e, TrackingEvent::Exception, "", r->where ? r->where : "");
    e.text = r->message;
    e.value.integer = r->code;
    result = post(e);
  }
  return result;
}

// Shares the event type of trackErrorCode, but carries a group and a stack trace, and its code is
// 0.
int Tracker::trackException(const char* group, const char* name, const char* message, const char* stackTrace) {
  TrackingEvent e;
  fillEvent(e, TrackingEvent::Exception, group ? group : "<null>", name);
  e.text = message ? message : "";
  e.extraText = stackTrace ? stackTrace : "";
  e.value.integer = 0;
  return post(e);
}

// Blocks until the worker reports that the provider accepted or refused, or until 20 seconds have
// passed. Returns 0 when running, 1 for a missing product name or version, 2 for level 0 or -1, 6
// for another unsupported level, 5 without a provider, 7 when already started, and 9 to 15 when
// the worker fails to reach its loop.
int Tracker::startSession() {
  if (m_started) return 7;
  if (m_product.texts[0].length() == 0 || m_product.texts[2].length() == 0) return 1;
  // This is the kept level, so a change in the environment counts only after a reread or
  // reloadFeedbackLevels.
  const int level = getAnonymousFeedbackLevel(false);
  if (level == 0 || level == -1) return 2;
  if (level != 1 && level != 2) return 6;
  // The provider is chosen once and reused by later sessions of this tracker. m_provider only
  // points at it; m_consoleProvider or m_libraryProvider holds it.
  if (m_provider == nullptr) {
    if (level == 2) {
      m_consoleProvider = std::make_unique<PConsoleTrackProvider>();
      m_provider = m_consoleProvider.get();
    } else {
      deleteLibraryTrackProvider(&m_libraryProvider);
      m_libraryProvider = createLibraryTrackProvider();
      m_provider = m_libraryProvider;
    }
  }
  if (m_provider == nullptr) return 5;
  // An earlier worker may have finished and still be joinable, for instance after the provider
  // refused. It must be joined before m_worker is assigned, because assigning to a joinable
  // std::thread terminates the program.
  stopLoop(true);
  if (m_worker.joinable()) m_worker.join();
  m_workDirectory = getTelemetryWorkDirectory();
  // Must come before the thread starts, as the worker enters its loop only by moving this state
  // from 0 to 1.
  m_state = 0;
  m_refusal = 0;
  try {
    m_worker = std::thread([this, provider = m_provider] { runLoop(provider); });
  } catch (const std::system_error&) {
    m_state = -2;
    return 11;
  }
  {
    std::unique_lock<std::mutex> lock(m_queueLock);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(20000), [&] { return m_state.load() != 0; })) {
      // Time is up, but the worker may be changing the state at this very moment. Only one side
      // can win: either -4 is set here and the worker's own exchange fails, or the worker's state
      // stands and the switch below reports it.
      int32_t expected = 0;
      m_state.compare_exchange_strong(expected, -4);
    }
  }
  switch (m_state.load()) {
    case 1: m_started = true; return 0;
    case -5: {
      // The provider's answers 1, 2 and 5 become 12, 13 and 14, and other refusals become 15.
      const int refusal = m_refusal.load();
      return refusal == 1 ? 12 : refusal == 2 ? 13 : refusal == 5 ? 14 : 15;
    }
    case -4: return 10;
    case -3: return 9;
    case -2: return 11;
    default: return 255;
  }
}

// The body of the worker thread. initSession, processEvent and finishSession are called from here
// alone, so within one session they follow each other and never overlap.
void Tracker::runLoop(TrackProviderBase* provider) {
  pthread_setname_np(pthread_self(), "MGTLoop");
  // The state is atomic, yet the lock is needed: without it a notification could fall between a
  // waiter's look at the state and its sleep, and be lost. Set m_state before calling this.
  auto signalChanged = [&] {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_changed.notify_all();
  };
  if (provider == nullptr || m_product.texts[0].length() == 0) {
    m_state = -3;
    signalChanged();
    return;
  }
  // A stop request left from the previous session would end the new loop at once.
  m_stop = 0;
  const int32_t answer =
      provider->initSession(&m_product, m_workDirectory.empty() ? nullptr : m_workDirectory.c_str(), m_additional);
  if (answer != 0) {
    // Stored before the state, so that startSession finds the reason once it sees -5.
    m_refusal = answer;
    m_state = -5;
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      m_queue.clear();
    }
    signalChanged();
    return;
  }
  int32_t expected = 0;
  // Fails when startSession has given up and set -4; the thread then ends without serving events.
  if (!m_state.compare_exchange_strong(expected, 1)) return;
  signalChanged();
  for (;;) {
    TrackingEvent event;
    {
      std::unique_lock<std::mutex> lock(m_queueLock);
      m_wake.wait(lock, [&] { return !m_queue.empty() || m_stop.load() != 0; });
      // With three events queued, a stop of 1 handles all three before leaving, while 2 leaves at
      // once and the rest are cleared below.
      if (m_stop.load() == 2 || (m_stop.load() == 1 && m_queue.empty())) break;
      event = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // Runs without the lock, so a slow provider does not hold up threads in post.
    provider->processEvent(event);
  }
  // Set before the queue is cleared, so that post answers 3 from here on.
  m_state = 2;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
  }
  provider->finishSession();
  // Comes after finishSession because stopLoop takes a state other than 1 or 2 as the end of the
  // work.
  m_state = 0;
  signalChanged();
}

// Asks the worker to end and waits up to 15 seconds for an abort or 30 for a drain. Does nothing
// without a joinable worker.
void Tracker::stopLoop(bool abort) {
  if (!m_worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    int32_t expected = 0;
    // Changes the request only if none is pending, so the first one stands.
    m_stop.compare_exchange_strong(expected, abort ? 2 : 1);
  }
  m_wake.notify_all();
  std::unique_lock<std::mutex> lock(m_queueLock);
  const bool ended = m_changed.wait_for(lock, std::chrono::seconds(abort ? 15 : 30), [&] { return m_state.load() != 1 && m_state.load() != 2; });
  // The worker takes this lock for its last signal; joining while holding it could block both
  // threads forever.
  lock.unlock();
  if (ended) {
    m_worker.join();
  } else {
    std::fprintf(stderr, "[WARNING]: Kelo may not be uninitialized properly\n");
    m_worker.detach();
  }
}

// Returns 4 when no session is running. Clearing m_started first turns new events away with 2
// while the worker finishes what is queued.
int Tracker::endSession() {
  if (!m_started) return 4;
  m_started = false;
  stopLoop(false);
  return 0;
}

// A level of -1 removes the stored value, and one that was already missing counts as success. This
// process goes on with its kept levels until reloadFeedbackLevels.
int Tracker::saveFeedbackLevels(int anonymous, int personalized) {
  if (anonymous < -1 || anonymous > 2) return -1;
  Win32::Registry registry = installerRegistry();
  bool created = false;
  const long opened = registry.createKey(Win32::RegistryHive::CurrentUser, kUserEnvironment, false, &created);
  if (opened != Win32::kErrorSuccess) return int(opened);
  // Each write that fails is reported: a choice not stored must not look
  // stored. Running programs read the store anew, so no broadcast is needed.
  auto store = [&](const char* name, int level) -> long {
    if (level == -1) {
      const long r = registry.deleteValue(Win32::RegistryHive::CurrentUser, kUserEnvironment, name, false);
      return r == Win32::kErrorFileNotFound ? Win32::kErrorSuccess : r;
    }
    return registry.setValue(Win32::RegistryHive::CurrentUser, kUserEnvironment, name,
                             {Win32::kRegString, std::to_string(level)}, false);
  };
  const long first = store(kAnonymousVariable, anonymous);
  const long second = store(kPersonalizedVariable, personalized);
  // Both writes are tried even if the first fails; the earlier failure is the one returned.
  return int(first != Win32::kErrorSuccess ? first : second);
}

// Brings the process environment in line with the registry, then drops the kept values so that the
// next getters read anew.
int Tracker::reloadFeedbackLevels() {
  int needed = 0, failed = 0;
  for (const char* variable : {kAnonymousVariable, kPersonalizedVariable}) {
    const int r = registryLevel(variable);
    const int e = readLevel(variable);
    if (r == e) continue;
    ++needed;
    // An absent registry level removes the variable, since its old text would otherwise keep the
    // old choice alive. With 1 in the registry and 2 in the environment, the text becomes "1".
    const int result = r == -1 ? unsetenv(variable) : setenv(variable, std::to_string(r).c_str(), 1);
    if (result != 0) ++failed;
  }
  if (needed == 2 && failed == 2) return 1;
  TrackingSettings& s = TrackingSettings::instance();
  std::lock_guard<std::mutex> lock(s.lock);
  s.anonymous = s.personalized = -1;
  // The flags are what makes keptLevel read again; a level of -1 alone would be returned as it is.
  s.anonymousRead = s.personalizedRead = false;
  s.workDirectory.clear();
  return 0;
}

}  // namespace KUtils
