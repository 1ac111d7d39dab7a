#include "telemetry/track_provider.h"

#include <cstring>

#include "installer_file_utils.h"
#include "kutils/strings/cstring.h"
#include "kutils/processes/process.h"

namespace KUtils {

void TrackingEvent::setGroup(const char* g) { strCopy(group, g ? g : "", kTextSize); }
void TrackingEvent::setName(const char* n) { strCopy(name, n ? n : "", kTextSize); }

namespace {
const char* textOf(const CharString& s) { return s.ptr() ? s.ptr() : ""; }
}  // namespace

PConsoleTrackProvider::~PConsoleTrackProvider() {
  if (m_open) finishSession();
}

int32_t PConsoleTrackProvider::initSession(const TrackedProductInfo* product, const char* workDirectory,
                                           const std::vector<TrackedProductInfo>& additional) {
  if (product == nullptr || product->texts[0].length() == 0) return 1;
  std::string directory;
  if (workDirectory != nullptr) {
    directory = workDirectory;
  } else {
    char temp[InstallerFileUtils::kPathBufferSize];
    directory = InstallerFileUtils::getTempPath(temp, sizeof temp) == 0 ? temp : "/tmp";
  }
  const TrackedProductInfo& p = *product;
  m_path = directory + "/" + textOf(p.texts[0]) + "_" + textOf(p.texts[2]) + "_" + textOf(p.texts[3]) +
           "_track_info.txt";
  if (m_console.open(m_path.c_str(), 0)) return 2;
  m_open = true;
  m_console.print("Initializing tracking info for \"%s\" ver: %s (build: %s)", textOf(p.texts[0]), textOf(p.texts[2]),
                  textOf(p.texts[3]));
  for (const TrackedProductInfo& a : additional)
    m_console.print("Additional product info: (code %s) \"%s\" ver: %s (build: %s)", textOf(a.texts[0]),
                    textOf(a.texts[1]), textOf(a.texts[2]), textOf(a.texts[3]));
  return 0;
}

int32_t PConsoleTrackProvider::processEvent(const TrackingEvent& e) {
  if (!m_open) return 2;
  const std::string prefix = std::string("Event: [") + e.group + "] (" + e.name + ")";
  switch (e.type) {
    case TrackingEvent::Plain: m_console.print("%s", prefix.c_str()); break;
    case TrackingEvent::Double: m_console.print("%s :D: %lf", prefix.c_str(), e.value.number); break;
    case TrackingEvent::Integer: m_console.print("%s :I: %lld", prefix.c_str(), (long long)e.value.integer); break;
    case TrackingEvent::String: m_console.print("%s :S: %s", prefix.c_str(), e.text.c_str()); break;
    case TrackingEvent::Exception:
      m_console.print("Exception: (%s) %s(..) - \"%s\" (%lld)", e.group[0] ? e.group : "<null>", e.name, e.text.c_str(),
                      (long long)e.value.integer);
      if (!e.extraText.empty()) {
        m_console.print("Stack Trace:\n");
        m_console.write(e.extraText.data(), int64_t(e.extraText.size()));
      }
      break;
    default: m_console.print("%s : Unknown event type (%d)", prefix.c_str(), e.type);
  }
  return 0;
}

int32_t PConsoleTrackProvider::finishSession() {
  if (m_open) {
    m_console.print("Finishing tracking session");
    m_console.close();
    m_open = false;
  }
  return 0;
}

TelemetryLibraryHandle& TelemetryLibraryHandle::instance() {
  static TelemetryLibraryHandle handle;
  return handle;
}

TelemetryLibraryHandle::~TelemetryLibraryHandle() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_module == nullptr) return;
  m_valid = 0;
  m_new = nullptr;
  m_delete = nullptr;
  m_copyright = nullptr;
  dlclose(m_module);
  m_module = nullptr;
}

void TelemetryLibraryHandle::setFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_folder = folder;
}

bool TelemetryLibraryHandle::loaded() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_module != nullptr;
}

ErrorCode TelemetryLibraryHandle::load() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_module != nullptr) return {};
  // Only the library beside the program is taken, by its absolute path: a
  // search by plain name could load another file of that name.
  std::string folder = m_folder;
  if (folder.empty()) {
    char buffer[InstallerFileUtils::kPathBufferSize];
    if (!getModuleFolder(buffer, sizeof buffer))
      return ErrorCode("TelemetryLibraryHandle::load", -1, "Failed to load the telemetry library (could not resolve path)");
    folder = buffer;
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string path = folder + kLibraryName;
  m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_module == nullptr) {
    const char* reason = dlerror();
    ErrorCode inner(nullptr, -1, "LoadLibrary failed (%i): %s", -1, reason ? reason : "<unknown>");
    ErrorCode error;
    ErrorCode::wrap(error, inner, nullptr, -1, "Failed to load the Morvo telemetry library");
    return error;
  }
  m_new = reinterpret_cast<NewFn>(dlsym(m_module, "newMorvoTelemetryProvider"));
  m_delete = reinterpret_cast<DeleteFn>(dlsym(m_module, "deleteMorvoTelemetryProvider"));
  m_copyright = dlsym(m_module, "getMorvoTelemetryProviderCopyright");
  m_valid = (m_new && m_delete && m_copyright) ? 1 : 0;
  return {};
}

TrackProviderBase* TelemetryLibraryHandle::create() {
  if (!valid() && load()) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  return (m_valid.load() && m_new) ? m_new() : nullptr;
}

void TelemetryLibraryHandle::destroy(TrackProviderBase** provider) {
  if (provider == nullptr || *provider == nullptr) return;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_delete == nullptr) return;
  m_delete(provider);
  *provider = nullptr;
}

TrackProviderBase* createLibraryTrackProvider() { return TelemetryLibraryHandle::instance().create(); }
void deleteLibraryTrackProvider(TrackProviderBase** provider) { TelemetryLibraryHandle::instance().destroy(provider); }

}  // namespace KUtils
