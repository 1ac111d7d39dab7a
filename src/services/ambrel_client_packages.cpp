// The asset-library client's package calls: looking packages up, importing
// one (its representation, placement, files and scene text), downloading
// missing ones and following their progress.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <set>
#include <thread>

#include "kldx/render_log.h"
#include "services/ambrel_stubs.h"

namespace pb = content::v1beta2;

namespace {

// The whole label is compared, case included: a package tagged "Walls" does not count as "Wall".
bool hasTag(const pb::Package::PackageDetails& details, const char* label) {
  return std::any_of(details.tags().begin(), details.tags().end(),
                     [label](const pb::Tag& tag) { return tag.presentation().label() == label; });
}

bool hasTarget(const pb::Representation& representation, pb::Representation::Target target) {
  return std::find(representation.targets().begin(), representation.targets().end(), target) !=
         representation.targets().end();
}

QByteArray fromStd(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// The package's tag order decides, not the table's: tags "Materials" then "3D Models" give
// AmbrelMaterial. A package with none of the four labels is AmbrelOther.
int packageCategory(const pb::Package::PackageDetails& details) {
  static const std::pair<const char*, int> kinds[] = {
      {"3D Models", AmbrelModel}, {"Lighting", AmbrelLighting}, {"HDRIs", AmbrelHdri}, {"Materials", AmbrelMaterial}};
  for (const pb::Tag& tag : details.tags())
    for (const auto& [label, kind] : kinds)
      if (tag.presentation().label() == label) return kind;
  return AmbrelOther;
}

// Works byte by byte in a single pass, so the ampersand of an entity it has just written is not
// escaped again. Single quotes pass unchanged, so an attribute that takes the result must be in
// double quotes.
QByteArray ambrelXmlEscaped(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Letters and digits of any script, "-" and "." stay and every other character becomes "_": "Old
// Oak/2" gives "pellorn_Old_Oak_2.klmat". Only the first 120 characters of the name are kept.
// Different names can therefore share one file name.
QString ambrelDebugSceneName(const QString& packageName) {
  QString name;
  for (const QChar c : packageName)
    name += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ? c : QLatin1Char('_');
  // No separator survives: the name stays inside its folder.
  return QStringLiteral("pellorn_%1.klmat").arg(name.left(120));
}

// Gives the category of the package, not the package itself. A failed call also gives AmbrelOther,
// so the caller cannot tell it from a package without a known tag.
int AmbrelClientImpl::findPackageById(const QString& id) {
  grpc::ClientContext context;
  makeCachedCallContext(context);
  pb::FindPackageByIdRequest request;
  request.set_id(id.toUtf8().toStdString());
  pb::FindPackageByIdResponse response;
  if (!logAmbrelRpcError(stubs()->packages->FindPackageById(&context, request, &response), "FindPackageById"))
    return AmbrelOther;
  return packageCategory(response.package().details());
}

// Asks the service once per id and answers from vegetationCache afterwards. The key has no
// revision, so one answer serves all revisions of a package. The map has no mutex, so calls must
// not overlap on several threads.
bool AmbrelClientImpl::isVegetationPackage(const QByteArray& id) {
  const QString key = QString::fromUtf8(id);
  if (const auto cached = vegetationCache.find(key); cached != vegetationCache.end()) return cached->second;
  grpc::ClientContext context;
  makeCachedCallContext(context);
  pb::FindPackageByIdRequest request;
  request.set_id(id.toStdString());
  pb::FindPackageByIdResponse response;
  const bool vegetation =
      logAmbrelRpcError(stubs()->packages->FindPackageById(&context, request, &response), "FindPackageById") &&
      hasTag(response.package().details(), "anm-vegetation-vc");
  vegetationCache[key] = vegetation;
  return vegetation;
}

// With notifyService the service is first told of the import, so that it can show it under this
// importer. That step is a courtesy: whether it fails or takes too long, the files are imported
// all the same, and only importPackageFiles decides the return value.
bool AmbrelClientImpl::importPackage(bool notifyService, const QString& id, uint32_t revision,
                                     AmbrelPackageImport& result) {
  if (notifyService) {
    {
      // The id and time are stored before the flag is set and before the call goes out, because
      // the service's echo arrives on another thread and may come while Import is still running.
      const std::lock_guard lock(echoMutex);
      pendingPackageId = id.toUtf8();
      pendingSince = std::chrono::steady_clock::now();
    }
    importPending = true;
    grpc::ClientContext context;
    setDeadline(context);
    pb::ImportRequest request;
    request.set_package_id(id.toLatin1().toStdString());
    request.set_revision_number(revision);
    pb::ImporterInfo& importer = *request.mutable_importer();
    importer.set_name(currentImporterName().toStdString());
    importer.set_importer_id(importerId.toStdString());
    importer.set_process_id(processId);
    pb::ImportResponse response;
    // After a failed call no echo is to be expected. The id is cleared so that a later request of
    // the service's own for this package is not taken for one.
    if (!logAmbrelRpcError(stubs()->imports->Import(&context, request, &response), "Import")) {
      const std::lock_guard lock(echoMutex);
      pendingPackageId.clear();
    } else {
      // Another thread has to clear importPending, as nothing in this loop does. The wait ends
      // after 99 sleeps of at least 1 ms each, so a missing echo holds the caller up for roughly a
      // tenth of a second or somewhat more.
      int waits = 0;
      while (importPending && waits < 99) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++waits;
      }
      // A later echo is still recognised while the id is kept.
      if (importPending) kldx::logWarning("Ambrel 'Import' request taking too long");
    }
    importPending = false;
  }
  return importPackageFiles(id.toUtf8(), revision, result);
}

// Returns false only when the package cannot be looked up, is not ready to import, or has no
// representation to offer. In those cases result has not been written to. Everything after the
// choice of a representation is optional: a failed call or unreadable file leaves its part at the
// default and the import goes on.
bool AmbrelClientImpl::importPackageFiles(const QByteArray& id, uint32_t revision, AmbrelPackageImport& result) {
  // The shared pointer keeps these stubs alive through all the calls below, even if currentStubs
  // is replaced meanwhile.
  const std::shared_ptr<const Stubs> set = stubs();
  pb::FindPackageByIdResponse found;
  {
    // A ClientContext serves one call only, which is why each call in this function makes its own.
    grpc::ClientContext context;
    makeCachedCallContext(context);
    pb::FindPackageByIdRequest request;
    request.set_id(id.toStdString());
    if (!logAmbrelRpcError(set->packages->FindPackageById(&context, request, &found), "FindPackageById")) return false;
  }
  const pb::Package& package = found.package();
  const pb::Package::PackageDetails& details = package.details();
  if (package.availability() != pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT) {
    kldx::logError(
        "Error: Importing Ambrel package \"%s\" not possible - package is not downloaded and ready to use "
        "(code=%d id=%s rev=%d)",
        details.name().c_str(), static_cast<int>(package.availability()), id.constData(), static_cast<int>(revision));
    return false;
  }

  // The representations of the revision asked for, else of the current one.
  uint32_t used = revision ? revision : details.current_revision().number();
  pb::FindAllRepresentationsResponse representations;
  // At most two rounds. With revision 3 asked for and 7 current, an empty answer for 3 sets used
  // to 7 and asks again; a second empty answer is an error. With revision 0 the first round
  // already asks for the current one, so there is no retry. A failed call is never retried.
  for (bool retry = revision != 0;; retry = false) {
    grpc::ClientContext context;
    setDeadline(context);
    pb::FindAllRepresentationsRequest request;
    request.set_package_id(id.toStdString());
    request.add_targets(pb::Representation::TARGET_3D_LOW);
    request.add_targets(pb::Representation::TARGET_3D_MEDIUM);
    request.add_targets(pb::Representation::TARGET_3D_HIGH);
    request.set_revision_number(used);
    representations.Clear();
    if (!logAmbrelRpcError(set->packages->FindAllRepresentations(&context, request, &representations),
                      "FindAllRepresentations"))
      return false;
    if (representations.representations_size() > 0) break;
    if (!retry) {
      kldx::logError("Error: Ambrel package \"%s\" has no representations (%s)", details.name().c_str(),
                     id.constData());
      return false;
    }
    kldx::logWarning("Warning: Ambrel package \"%s\" revision not available (%s:%d). Retrying for any revision...",
                     details.name().c_str(), id.constData(), static_cast<int>(used));
    used = details.current_revision().number();
  }
  // High is preferred, then medium; otherwise the first representation in the answer stands, which
  // covers packages with low detail only. The pointer refers into representations, so that
  // response must stay unchanged for the rest of the function.
  const pb::Representation* chosen = &representations.representations(0);
  for (const pb::Representation::Target target : {pb::Representation::TARGET_3D_HIGH, pb::Representation::TARGET_3D_MEDIUM}) {
    const auto match = std::find_if(representations.representations().begin(), representations.representations().end(),
                                    [target](const pb::Representation& r) { return hasTarget(r, target); });
    if (match != representations.representations().end()) {
      chosen = &*match;
      break;
    }
  }

  // Z is up unless the placement says otherwise, so a package without placement information gets a
  // z-up scene.
  std::array<float, 3> up{0, 0, 1};
  // True means only that the call succeeded. The answer may still lack the kind of information
  // asked for, so callers test the matching has_ function as well.
  const auto packageInfo = [&](pb::PackageInfo type, pb::FindPackageInfoResponse& info) {
    grpc::ClientContext context;
    setDeadline(context);
    pb::FindPackageInfoRequest request;
    request.set_id(id.toStdString());
    request.set_type(type);
    return logAmbrelRpcError(set->packages->FindPackageInfo(&context, request, &info), "FindPackageInfo");
  };
  const auto vector = [](const pb::Vector3& v) {
    return std::array<float, 3>{static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
  };
  if (pb::FindPackageInfoResponse info; packageInfo(pb::PACKAGE_INFO_PLACEMENT, info) && info.has_placement_info()) {
    const pb::PlacementInfo& placement = info.placement_info();
    result.origin = vector(placement.origin());
    up = vector(placement.up_direction());
    result.boundsMin = vector(placement.bounding_box().min());
    result.boundsMax = vector(placement.bounding_box().max());
  }
  if (pb::FindPackageInfoResponse info;
      packageInfo(pb::PACKAGE_INFO_TEXTURE_DIMENSIONS, info) && info.has_texture_dimensions_info()) {
    result.textureWidthCm = static_cast<float>(info.texture_dimensions_info().width_cm());
    result.textureHeightCm = static_cast<float>(info.texture_dimensions_info().height_cm());
  }
  // The key names the revision really used, not the one asked for: after the fallback from 3 to 7
  // it ends in ":7".
  result.key = KUtils::CharString(ambrelPackageKey(id, used).constData());
  result.name = KUtils::CharString(details.name().c_str());
  result.isWall = hasTag(details, "Wall");
  result.isCeiling = hasTag(details, "Ceiling");
  result.isVegetation = hasTag(details, "anm-vegetation-vc");
  result.isDecal = hasTag(details, "Decals");
  result.category = packageCategory(details);
  kldx::logInfo("Importing Ambrel package \"%s\" (%s, id=%s rev=%d repr=%s) ...", details.name().c_str(),
                chosen->name().c_str(), id.constData(), static_cast<int>(used), chosen->id().c_str());

  // Geometry, material, light, extras, then the textures, assets and
  // materials in their order.
  std::vector<QByteArray> tokens{fromStd(chosen->geometry().file().path()), fromStd(chosen->material().file().path()),
                                 fromStd(chosen->light().file().path()), fromStd(chosen->extras().file().path())};
  // Positions carry meaning from here on: 0 to 3 are the four single files, and the lists follow
  // from 4. An absent file stays in as an empty token, since dropping it would shift all later
  // ones.
  for (const pb::Texture& texture : chosen->textures()) tokens.push_back(fromStd(texture.file().path()));
  for (const pb::Asset& asset : chosen->assets()) tokens.push_back(fromStd(asset.file().path()));
  for (const pb::Material& material : chosen->materials()) tokens.push_back(fromStd(material.file().path()));
  // resolveFilePaths overwrites the tokens in place, but the replacement below also needs the
  // names as the package wrote them.
  const std::vector<QByteArray> given = tokens;
  // Without an answer the scene is still built from the tokens as they stand, no names are
  // replaced and the search paths stay empty.
  const bool resolved = resolveFilePaths(id, used, tokens);

  std::vector<QByteArray> materialFiles{tokens[1]};
  // The materials are the tail of the list. With 2 textures, 1 asset and 2 materials there are 4 +
  // 5 = 9 tokens, so they begin at 9 - 2 = 7. Anything appended to the tokens after the materials
  // would break this.
  const size_t materialsBegin = tokens.size() - static_cast<size_t>(chosen->materials_size());
  materialFiles.insert(materialFiles.end(), tokens.begin() + static_cast<std::ptrdiff_t>(materialsBegin), tokens.end());
  QByteArray scene;
  // Only the sign of the up direction's z component counts: (0, 0, 1) gives a z-up scene, (0, 1,
  // 0) a y-up one. The light's file goes in as the extra document, while the extras file is kept
  // out of the scene and returned as a text of its own.
  writeMaterialScene(scene, tokens[0], materialFiles, tokens[2], up[2] > 0, result.origin,
                     result.isVegetation ? QByteArray("tirsel_fast_morph_mesh=2") : QByteArray());
  QByteArray extras;
  if (QFile file(QString::fromUtf8(tokens[3])); !tokens[3].isEmpty() && file.open(QIODevice::ReadOnly))
    extras = file.readAll();

  // A set, so that many textures in one folder give a single search path, and the paths come out
  // sorted.
  std::set<QString> folders;
  if (resolved) {
    // The files' names as the package's documents write them, each to its
    // local path; longer names first, so that no name replaces a part of a
    // longer one.
    std::vector<std::pair<QByteArray, QByteArray>> replacements;
    // The first four files need no replacement: the scene names the mesh by its resolved path
    // already, and the material, light and extras files are read from theirs.
    for (size_t i = 4; i < tokens.size(); ++i) {
      // Empty for a file the representation does not have, and also when the service answered with
      // an empty path.
      if (tokens[i].isEmpty()) continue;
      folders.insert(QFileInfo(QString::fromUtf8(tokens[i])).absolutePath());
      // Brings the token to the form the documents use: one leading separator goes and backslashes
      // turn into slashes, so "\Maps\oak.png" is searched for as "Maps/oak.png".
      QByteArray written = given[i];
      if (written.startsWith('/') || written.startsWith('\\')) written.remove(0, 1);
      written.replace('\\', '/');
      // Both sides are escaped because the texts searched are XML source. An empty name must stay
      // out: it would match at every position without moving the scan below forward, and the loop
      // would never end.
      if (!written.isEmpty()) replacements.emplace_back(ambrelXmlEscaped(written), ambrelXmlEscaped(tokens[i]));
    }
    // The sort is stable, so when two tokens give the same name, the earlier one's path is used.
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    // One pass over each text, so that no inserted path is replaced again.
    for (QByteArray* text : {&scene, &extras}) {
      QByteArray out;
      // Bytes are copied until a name starts at the current position; then its path is written and
      // the whole name is skipped. In "f=T/a.png" two bytes are copied, "T/a.png" matches at 2,
      // and the scan goes on at 9.
      for (qsizetype at = 0; at < text->size();) {
        const auto match = std::find_if(replacements.begin(), replacements.end(),
                                        [&](const auto& r) { return text->mid(at, r.first.size()) == r.first; });
        if (match == replacements.end()) {
          out += text->at(at++);
        } else {
          out += match->second;
          at += match->first.size();
        }
      }
      *text = out;
    }
  }
  QStringList paths(folders.begin(), folders.end());
  result.searchPaths = KUtils::CharString(paths.join(QLatin1Char(';')).toUtf8().constData());
  result.sceneXml = KUtils::CharString(scene.constData(), static_cast<int>(scene.size()));
  result.extrasText = KUtils::CharString(extras.constData(), static_cast<int>(extras.size()));

  if (debugKlmat) {
    // A folder of this user's, and a file made new: never one that someone
    // else placed there first.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                           QStringLiteral("/ambrel_debug");
    QDir().mkpath(folder);
    // Set on each run, so a folder left from an earlier run is narrowed to its owner too.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = folder + QLatin1Char('/') + ambrelDebugSceneName(QString::fromStdString(details.name()));
    // NewOnly refuses an existing file, so the copy from an earlier import has to go first. If
    // writing fails there is only a warning, and the import still succeeds.
    QFile::remove(path);
    if (QFile file(path); file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      file.write(scene);
    else
      kldx::logWarning("Ambrel: cannot write the debug scene %s", path.toUtf8().constData());
  }
  return true;
}

// All checks come before the first write to tokens, which is what keeps them untouched when the
// result is false.
bool AmbrelClientImpl::resolveFilePaths(const QByteArray& id, uint32_t revision, std::vector<QByteArray>& tokens) {
  grpc::ClientContext context;
  setDeadline(context);
  pb::ResolveFilePathsRequest request;
  request.set_package_id(id.toStdString());
  request.set_revision_number(revision);
  // The position in tokens of each one sent, since empty ones are left out. For "", "a", "", "b"
  // it holds 1 and 3, so the second path goes to tokens[3]. This relies on the paths coming back
  // in the order of the request.
  std::vector<size_t> sent;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].isEmpty()) continue;
    request.add_tokens(tokens[i].toStdString());
    sent.push_back(i);
  }
  pb::ResolveFilePathsResponse response;
  if (!logAmbrelRpcError(stubs()->paths->ResolveFilePaths(&context, request, &response), "ResolveFilePaths")) return false;
  // Also the way out when every token was empty and nothing was asked.
  if (response.paths_size() == 0) return false;
  // An answer that leaves tokens out cannot be matched to them.
  if (static_cast<size_t>(response.paths_size()) < sent.size()) {
    kldx::logWarning("Ambrel RPC ResolveFilePaths warning: %d paths for %d tokens", response.paths_size(),
                     static_cast<int>(sent.size()));
    return false;
  }
  for (size_t j = 0; j < sent.size(); ++j) {
    const pb::FilePath& path = response.paths(static_cast<int>(j));
    // An unresolved token does not fail the whole call. It is replaced by whatever path the answer
    // holds, and importPackageFiles skips it if that is empty.
    if (!path.resolved())
      kldx::logWarning("Ambrel RPC ResolveFilePaths warning: failed to resolve token \"%s\"", path.token().c_str());
    tokens[sent[j]] = fromStd(path.absolute());
  }
  return true;
}

// True means the package is still missing, that is, not ready to import. False covers both a ready
// package and a failed call; after a failed call missing is left as it was.
bool AmbrelClientImpl::packageAvailability(const QString& id, uint32_t revision, AmbrelMissingPackage& missing) {
  grpc::ClientContext context;
  makeCachedCallContext(context);
  pb::FindPackageByIdRequest request;
  request.set_id(id.toLatin1().toStdString());
  if (revision != 0) request.set_revision_number(revision);
  pb::FindPackageByIdResponse response;
  if (!logAmbrelRpcError(stubs()->packages->FindPackageById(&context, request, &response), "FindPackageById")) return false;
  const pb::Package::PackageDetails& details = response.package().details();
  // Revision 0 stands for the current one. The key must name a real number, so with revision 4
  // current the key ends in ":4", not ":0".
  if (revision == 0) revision = details.current_revision().number();
  missing.key = QString::fromLatin1(ambrelPackageKey(id.toLatin1(), revision));
  missing.name = QString::fromStdString(details.name());
  missing.size = details.size();
  return response.package().availability() != pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT;
}

// Runs on the threads downloadPackages starts, so both lists are touched only under
// downloadsMutex. The mutex is free during the call itself; otherwise the other threads and the
// progress queries would wait for the service's answer.
void AmbrelClientImpl::downloadPackage(const AmbrelMissingPackage& package) {
  const QByteArray key = package.key.toLatin1();
  {
    const QMutexLocker lock(&downloadsMutex);
    // An old failure of the same revision is dropped first, or updateDownloads would report it for
    // the new attempt.
    std::erase_if(failedDownloads, [&key](const Download& failed) { return failed.key == key; });
  }
  QByteArray id;
  uint32_t revision = 0;
  splitPackageKey(key, id, revision);
  grpc::ClientContext context;
  setDeadline(context);
  pb::DownloadPackageRequest request;
  request.set_id(id.toStdString());
  request.set_revision_number(revision);
  request.set_return_meta(false);
  pb::DownloadPackageResponse response;
  const grpc::Status status = stubs()->packages->DownloadPackage(&context, request, &response);
  const QMutexLocker lock(&downloadsMutex);
  if (logAmbrelRpcError(status, "DownloadPackage")) {
    // Success means that the service accepted the request, not that the files are there. The entry
    // stays until onAvailabilityChanged removes it.
    downloads.push_back({key, package.name, {}});
    return;
  }
  const QString text = QString::fromStdString(status.error_message());
  kldx::logError("Ambrel package \"%s\" (%s) failed to download: %s", package.name.toUtf8().constData(),
                 key.constData(), text.toUtf8().constData());
  failedDownloads.push_back({key, package.name, text});
}

// Returns once each request has been answered, while the downloads themselves go on in the
// service. updateDownloads follows them from there.
void AmbrelClientImpl::downloadPackages(const std::vector<AmbrelMissingPackage>& packages) {
  // At most one call per hardware thread; the oldest is waited for first.
  const size_t limit = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> running;
  for (const AmbrelMissingPackage& package : packages) {
    // With 8 hardware threads the ninth package waits for the first thread to end, even if a later
    // one is done sooner.
    if (running.size() >= limit) {
      running.front().join();
      running.erase(running.begin());
    }
    // The package is captured by reference. That holds because every thread is joined before this
    // function returns, while the caller's vector still exists.
    running.emplace_back([this, &package] { downloadPackage(package); });
  }
  for (std::thread& thread : running) thread.join();
}

// Meant to be called repeatedly. Each unfinished package is looked for among the service's running
// downloads, then in downloads, then in failedDownloads; one found in none of them counts as
// finished. A failed call changes nothing, so that a lost connection does not make downloads look
// complete.
void AmbrelClientImpl::updateDownloads(std::vector<AmbrelMissingPackage>& packages) {
  grpc::ClientContext context;
  setDeadline(context);
  pb::GetApplicationStateResponse response;
  if (!logAmbrelRpcError(stubs()->state->GetApplicationState(&context, {}, &response), "GetApplicationState")) return;
  const auto& fetching = response.current_state().download_state().downloading_packages();
  for (AmbrelMissingPackage& package : packages) {
    if (ambrelDownloadComplete(package)) continue;
    const QByteArray key = package.key.toLatin1();
    const auto now = std::find_if(fetching.begin(), fetching.end(), [&key](const pb::DownloadingPackageState& state) {
      return ambrelPackageKey(fromStd(state.package_id()), state.revision_number()) == key;
    });
    if (now != fetching.end()) {
      // A total of 0 tells nothing yet, so the size known from before is kept.
      if (now->total_size() != 0) package.size = now->total_size();
      package.downloaded = now->downloaded_size();
      continue;
    }
    const QMutexLocker lock(&downloadsMutex);
    // Accepted, but not among the service's running downloads: the package keeps its last progress
    // until a status change arrives.
    if (std::any_of(downloads.begin(), downloads.end(), [&key](const Download& d) { return d.key == key; })) continue;
    const auto failed =
        std::find_if(failedDownloads.begin(), failedDownloads.end(), [&key](const Download& d) { return d.key == key; });
    if (failed != failedDownloads.end()) {
      package.errorText = failed->errorText;
      // A failure is handed over once: its text is now in the package, and the entry goes.
      failedDownloads.erase(failed);
    } else {
      package.downloaded = package.size;
    }
  }
}

// Moves a download out of the pending list when the service reports its end. The mutex is held
// throughout, including the calls to failDownload, which must not lock it again because a QMutex
// is not recursive.
void AmbrelClientImpl::onAvailabilityChanged(const pb::WaitForAvailabilityStatusChangeResponse& response) {
  const QMutexLocker lock(&downloadsMutex);
  const QByteArray id = fromStd(response.package_id());
  const auto entry =
      std::find_if(downloads.begin(), downloads.end(), [&id](const Download& d) { return d.key.startsWith(id); });
  if (entry == downloads.end()) return;
  const size_t index = static_cast<size_t>(entry - downloads.begin());
  // ERROR_CODE_INVALID is the one value that leads on to the status below. A code not listed here
  // leaves the download pending.
  switch (response.error_code()) {
    case pb::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_INTERNAL:
      failDownload(index, QStringLiteral("Ambrel internal error"));
      return;
    case pb::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_PERMISSION_DENIED:
      failDownload(index, QStringLiteral("Permission denied"));
      return;
    case pb::WaitForAvailabilityStatusChangeResponse::ERROR_CODE_INVALID: break;
    default: return;
  }
  if (response.status() == pb::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT) {
    // Logged before the erase, which invalidates entry.
    kldx::logInfo("Ambrel package \"%s\" finished downloading", entry->name.toUtf8().constData());
    downloads.erase(entry);
  } else if (response.status() == pb::Package::PACKAGE_AVAILABILITY_STATUS_UNABLE_TO_DOWNLOAD) {
    failDownload(index, QStringLiteral("Unable to download"));
  }
}

void AmbrelClientImpl::failDownload(size_t index, const QString& text) {
  // A copy, because the erase below destroys the original. The index must be valid, and iterators
  // into downloads from this position on are invalid afterwards, so the caller returns straight
  // away.
  Download entry = downloads[index];
  entry.errorText = text;
  kldx::logError("Ambrel package \"%s\" (%s) failed to download: %s", entry.name.toUtf8().constData(),
                 entry.key.constData(), text.toUtf8().constData());
  failedDownloads.push_back(std::move(entry));
  downloads.erase(downloads.begin() + static_cast<std::ptrdiff_t>(index));
}

// Returns a copy made under the lock, so the caller can go through it while other threads change
// the list.
std::vector<AmbrelClientImpl::Download> AmbrelClientImpl::pendingDownloads() const {
  const QMutexLocker lock(&downloadsMutex);
  return downloads;
}

std::vector<AmbrelClientImpl::Download> AmbrelClientImpl::failedDownloadList() const {
  const QMutexLocker lock(&downloadsMutex);
  return failedDownloads;
}

namespace {

// The value is written into the scene as it is. Text must therefore be escaped by whoever fills it
// in, while a vector's value is already XML and must not be.
struct Parameter {
  const char* name;
  const char* type;
  QByteArray value;
};

// Appends one asset to out and escapes nothing, neither the url nor the parameters. The
// parameter's name serves as its label too.
void writeAsset(QByteArray& out, const char* url, const char* plugin, const std::vector<Parameter>& parameters) {
  out += "\n <Asset renderer=\"kelo\" url=\"";
  out += url;
  out += "\" type=\"\" layout=\"\">\n  <plugin>\n   <keloplugin name=\"";
  out += plugin;
  out += "\" type=\"\" version=\"15\">\n    <parameters>\n";
  for (const Parameter& parameter : parameters) {
    out += "     <parameter handler=\"default\" label=\"";
    out += parameter.name;
    out += "\" name=\"";
    out += parameter.name;
    out += "\" listType=\"none\" type=\"";
    out += parameter.type;
    out += "\">\n      <value>";
    out += parameter.value;
    out += "</value>\n     </parameter>\n";
  }
  out += "    </parameters>\n   </keloplugin>\n  </plugin>\n </Asset>\n";
}

// Fixed notation with six decimals, so 0.5 becomes 0.500000. QByteArray::number ignores the user's
// locale, so the decimal separator is a point on every machine.
QByteArray vectorValue(float x, float y, float z) {
  return QByteArray("<x>") + QByteArray::number(x, 'f', 6) + "</x><y>" + QByteArray::number(y, 'f', 6) + "</y><z>" +
         QByteArray::number(z, 'f', 6) + "</z>";
}

}  // namespace

// Replaces what out held. The result is a single document: the generated assets first, then the
// contents of the given files in their order, with the extra file last.
void AmbrelClientImpl::writeMaterialScene(QByteArray& out, const QByteArray& meshFile,
                                          const std::vector<QByteArray>& materialFiles, const QByteArray& extraFile,
                                          bool zUp, const std::array<float, 3>& pivot,
                                          const QByteArray& userAttributes) {
  out = "<klmat>";
  writeAsset(out, "/unitsInfo", "SettingsUnitsInfo",
             {{"meters_scale", "float", "0.01"},
              {"scene_upDir", "vector", zUp ? vectorValue(0, 0, 1) : vectorValue(0, 1, 0)}});
  // A package without a mesh, such as a plain material, gets neither the mesh asset nor the node.
  if (!meshFile.isEmpty()) {
    // The node below refers to this asset by its url, so "/geomFile" must stay the same in both
    // places.
    writeAsset(out, "/geomFile", "GeomMeshFile", {{"file", "string", ambrelXmlEscaped(meshFile)}});
    writeAsset(out, "/geometry", "Node",
               {{"geometry", "plugin", "/geomFile"},
                {"user_attributes", "string", ambrelXmlEscaped(userAttributes)},
                {"pivot_offset", "vector", vectorValue(pivot[0], pivot[1], pivot[2])}});
  }
  std::vector<QByteArray> documents = materialFiles;
  documents.push_back(extraFile);
  for (const QByteArray& path : documents) {
    if (path.isEmpty()) continue;
    QFile file(QString::fromUtf8(path));
    // A file that cannot be opened is left out without a message, and the rest of the scene is
    // still written.
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = file.readAll();
    // Takes the first opening and the last closing tag of the root element, and what lies between
    // them is the body. The opening tag is seven bytes, so with a two-byte body open is 0, begin 7
    // and close 9, and two bytes are copied.
    const qsizetype open = text.indexOf("<klmat>");
    const qsizetype close = text.lastIndexOf("</klmat>");
    const qsizetype begin = open + static_cast<qsizetype>(sizeof("<klmat>") - 1);
    // A missing closing tag gives close = -1, which is below begin and so is caught by the second
    // test.
    if (open < 0 || close < begin) continue;
    // Already XML, hence not escaped. The file names in it are still the package's own;
    // importPackageFiles puts in the local paths afterwards.
    out += text.mid(begin, close - begin);
  }
  out += "</klmat>";
}
