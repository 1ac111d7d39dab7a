/*
 * Switches the renderer's options between quality presets read from a JSON file and one custom set
 * kept in a second file. refresh obtains the presets file, by download or from the shipped copy,
 * and collects the option keys of the first preset; those keys decide which options isPresetOption
 * accepts. apply loads a preset, noteEdit moves to the custom one when such an option is edited,
 * and saveCustom stores the custom values before another preset overwrites them.
 */
#include "gui/panels/render/render_quality_presets.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

#include <memory>

#include <rapidjson/document.h>

#include "kldx/config/json_helpers.h"
#include "kldx/tasks/precise_sleep.h"
#include "kldx/render_log.h"
#include "props/kldx_property.h"
#include "props/kldx_property_desc.h"

namespace {

// Text options (file paths among them) are never taken from a preset: a
// preset sets qualities, not files to open.
class NoTextOptions final : public kldx::PropertyList::LoadFilter {
 public:
  bool accept(const kldx::Property& property, const char* /*descKey*/, const char* /*memberName*/) override {
    return property.desc().type != kldx::Variant::Type::String;
  }
};

// The result owns the bytes, so a path needed over several statements must be kept in a local
// before constData is taken from it.
QByteArray fileBytes(const QString& path) { return QFile::encodeName(path); }

bool holdsLow(const rapidjson::Document& doc) {
  if (!doc.IsObject()) return false;
  const rapidjson::Value* low = kldx::jsonGetMember(doc, RenderQualityPresets::kNames[0]);
  return low != nullptr && low->IsObject();
}

}  // namespace

RenderQualityPresets::RenderQualityPresets(kldx::PropertyList& renderer_, const QString& folder_,
                                           const QString& server_, const QString& shipped_)
    : renderer(renderer_), folder(folder_), server(server_.trimmed()), shipped(shipped_) {}

QString RenderQualityPresets::name(int index) {
  return index >= 0 && index < static_cast<int>(kNames.size()) ? QString::fromLatin1(kNames[static_cast<size_t>(index)])
                                                              : QString();
}

QString RenderQualityPresets::fetchUrl() const {
  if (server.isEmpty()) return {};
  QUrl url(server);
  const QString scheme = url.scheme().toLower();
  // Plain HTTP only to this machine; anything else only with TLS, whose
  // certificates the network layer checks.
  const QHostAddress host(url.host());
  const bool loopback = url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || host.isLoopback();
  if (!url.isValid() || url.host().isEmpty() || !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback))) {
    kldx::logWarning("The quality presets server \"%s\" is not an https address (or http to this machine); presets are "
                     "not fetched",
                     server.toUtf8().constData());
    return {};
  }
  // Replaces whatever path the server setting had; scheme, host and port stay.
  url.setPath(QStringLiteral("/pellorn/render_quality_presets.json"));
  return url.toString();
}

// Blocks its caller until the download ends or times out. Every failure returns before the file is
// written, so the previous presets stay in use.
void RenderQualityPresets::fetch() {
  const QString url = fetchUrl();
  if (url.isEmpty()) return;
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(kFetchTimeoutMs);
  // Declared after `network`, so the reply is destroyed first, also when an early return leaves it
  // unfinished.
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  // The reply keeps its body in memory: one far larger than a presets file
  // is cut off as it arrives.
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&reply](qint64 received, qint64) {
    // Aborting finishes the reply with an error, which ends the wait and leads to the silent
    // return after it.
    if (received > kMaxFetchBytes) reply->abort();
  });
  QElapsedTimer waited;
  waited.start();
  while (!reply->isFinished() && waited.elapsed() < kFetchTimeoutMs) {
    // The network layer needs this thread's events to make progress. User input stays queued
    // meanwhile, but timers and other events still run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    kldx::preciseSleep(0.01);
  }
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) return;
  // One byte beyond the limit is enough to tell a body that is too large from one that fits
  // exactly.
  const QByteArray text = reply->read(kMaxFetchBytes + 1);
  if (text.size() > kMaxFetchBytes) {
    kldx::logWarning("The fetched quality presets are larger than %d bytes; the kept ones stay",
                     static_cast<int>(kMaxFetchBytes));
    return;
  }
  // A page that is no presets file (a portal's, a cut one) keeps the old
  // file.
  rapidjson::Document doc;
  if (kldx::loadRapidJSONDocFromCStr(doc, text.constData()) || !holdsLow(doc)) {
    kldx::logWarning("The fetched quality presets are not a presets file; the kept ones stay");
    return;
  }
  QDir().mkpath(folder);
  // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write does
  // not damage the kept presets.
  QSaveFile file(presetsFile());
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    kldx::logWarning("Failed to write %s", presetsFile().toUtf8().constData());
}

void RenderQualityPresets::refresh() {
  const QFileInfo info(presetsFile());
  // A failed fetch leaves the file's age unchanged, so the next refresh tries again.
  if (!info.exists() || info.lastModified().secsTo(QDateTime::currentDateTime()) > kRefreshAgeSeconds) fetch();
  // Until a file is fetched the program's own presets serve.
  if (!QFileInfo::exists(presetsFile()) && !shipped.isEmpty() && QFileInfo::exists(shipped)) {
    QDir().mkpath(folder);
    if (!QFile::copy(shipped, presetsFile()))
      kldx::logWarning("Failed to write %s", presetsFile().toUtf8().constData());
  }
  rapidjson::Document doc;
  if (kldx::loadRapidJSONDocFromFile(doc, fileBytes(presetsFile()).constData()) || !holdsLow(doc)) return;
  const rapidjson::Value& low = *kldx::jsonGetMember(doc, kNames[0]);
  // The first preset stands for all of them here: an option missing from it is not treated as a
  // preset option even if another preset names it.
  for (auto member = low.MemberBegin(); member != low.MemberEnd(); ++member)
    if (member->name.IsString()) presetKeys.emplace(member->name.GetString(), member->name.GetStringLength());
}

// The owner is compared by the address of its property list, so an option with the same key in
// another list does not count.
bool RenderQualityPresets::isPresetOption(const kldx::Property& option) const {
  if (option.owner() == nullptr || &option.owner()->properties() != &renderer) return false;
  const char* key = option.desc().key.ptr();
  return key != nullptr && presetKeys.count(key) != 0;
}

// Has two jobs. It makes sure that the custom file exists and holds a JSON object, whichever
// preset is current, and it writes the values only while the custom preset is current. apply
// relies on the first job when the file is missing.
void RenderQualityPresets::saveCustom() {
  const QByteArray path = fileBytes(customFile());
  rapidjson::Document doc;
  if (kldx::loadRapidJSONDocFromFile(doc, path.constData()) || !doc.IsObject()) {
    QDir().mkpath(folder);
    QFile file(customFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write("{}");
    file.close();
    if (kldx::loadRapidJSONDocFromFile(doc, path.constData()) || !doc.IsObject()) return;
  }
  if (currentPreset != kCustom) return;
  auto& allocator = doc.GetAllocator();
  rapidjson::Value custom(rapidjson::kObjectType);
  for (int index = 0; index < renderer.count(); ++index) {
    const kldx::Property& option = *renderer.at(index);
    const kldx::PropertyDesc& desc = option.desc();
    if ((desc.flags & (kldx::PropertyDesc::ReadOnly | kldx::PropertyDesc::Transient)) != 0) continue;
    // Unmodified options are left out unless their description asks to be saved regardless.
    if ((option.flags() & kldx::Property::Modified) == 0 && (desc.flags & kldx::PropertyDesc::AlwaysSave) == 0)
      continue;
    if (!isPresetOption(option)) continue;
    desc.valueToJSON(custom, allocator, option.value());
  }
  // Replaces just the custom member, so anything else in the file survives. The name is added by
  // reference, which works because kNames outlives the document.
  if (doc.HasMember(kNames[kCustom]))
    doc[kNames[kCustom]] = std::move(custom);
  else
    doc.AddMember(rapidjson::StringRef(kNames[kCustom]), std::move(custom), allocator);
  if (KUtils::ErrorCode error = kldx::saveRapidJSONDocToFile(path.constData(), doc))
    kldx::logError("%s", error.toString().ptr());
}

// Returns true when the current preset changed. A file that still cannot be loaded after one
// repair attempt is logged, and the index moves all the same.
bool RenderQualityPresets::apply(int index) {
  if (index == currentPreset || index < 0 || index > kCustom) return false;
  // Must come before the load, which overwrites the custom values in the renderer.
  if (currentPreset == kCustom) saveCustom();
  const QByteArray path = fileBytes(index == kCustom ? customFile() : presetsFile());
  rapidjson::Document doc;
  KUtils::ErrorCode error = kldx::loadRapidJSONDocFromFile(doc, path.constData());
  if (error) {
    // With no custom file yet, saveCustom writes "{}" and stops, as custom is not current. The
    // second load then succeeds, finds no custom member and leaves the renderer's options as they
    // are.
    if (index == kCustom)
      saveCustom();
    else
      refresh();
    error = kldx::loadRapidJSONDocFromFile(doc, path.constData());
  }
  if (error) {
    kldx::logError("%s", error.toString().ptr());
  } else if (const rapidjson::Value* preset = kldx::jsonGetMember(doc, kNames[static_cast<size_t>(index)])) {
    NoTextOptions filter;
    renderer.loadFromJSON(*preset, &filter);
  }
  // Set after the load, so it also overrides a switch to custom if noteEdit is called for the
  // options being loaded.
  currentPreset = index;
  return true;
}

// Returns true just for the edit that causes the switch; further edits find the custom preset
// current and return false.
bool RenderQualityPresets::noteEdit(const kldx::Property& option) {
  if (currentPreset == kCustom || !isPresetOption(option)) return false;
  currentPreset = kCustom;
  return true;
}
