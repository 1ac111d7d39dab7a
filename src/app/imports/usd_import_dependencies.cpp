#include "app/imports/usd_import_dependencies.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

#include "kelo/usd_support.h"

namespace {

// A tag in angle brackets ("<UDIM>", "<frameNum>") or a $U / $V tile
// marker: the path is a pattern of many files.
bool namesManyFiles(const QString& path) {
  const qsizetype open = path.indexOf(QLatin1Char('<'));
  return (open >= 0 && path.indexOf(QLatin1Char('>'), open) > open) || path.contains(QLatin1String("$U")) ||
         path.contains(QLatin1String("$V"));
}

}  // namespace

std::vector<UsdImportDependency> usdImportDependencies(const QString& file) {
  const KUtils::UsdFileDependencies found = KUtils::keloListUsdFileDependencies(file.toUtf8().constData());
  // Paths not anchored by the listing are taken from the file's folder.
  const QDir folder = QFileInfo(file).absoluteDir();
  std::vector<UsdImportDependency> listed;
  const auto add = [&](const KUtils::Table<KUtils::CharString>& paths, UsdImportDependency::Kind kind) {
    for (int32_t i = 0; i < paths.count(); ++i) {
      UsdImportDependency d;
      d.kind = kind;
      d.path = QString::fromUtf8(paths[i].ptr() ? paths[i].ptr() : "");
      d.missing = kind != UsdImportDependency::Sequence && !namesManyFiles(d.path) &&
                  !QFileInfo::exists(folder.absoluteFilePath(d.path));
      listed.push_back(std::move(d));
    }
  };
  add(found.layers, UsdImportDependency::Layer);
  add(found.assets, UsdImportDependency::Asset);
  add(found.sequences, UsdImportDependency::Sequence);
  return listed;
}

std::vector<UsdPreviewObject> usdPreviewObjects(const QString& file) {
  const KUtils::UsdPreviewObjects found = KUtils::keloListUsdPreviewObjects(file.toUtf8().constData());
  const auto text = [](const KUtils::CharString& s) { return QString::fromUtf8(s.ptr() ? s.ptr() : ""); };
  // Each top-level object with the nodes below it, in the order the
  // provider keeps them (which follows its hash buckets).
  std::vector<std::vector<UsdPreviewObject>> branches;
  const int32_t n = std::min({found.paths.count(), found.types.count(), found.depths.count(),
                              found.drawnTriangles.count(), found.fullTriangles.count(), found.placements.count()});
  for (int32_t i = 0; i < n; ++i) {
    const UsdPreviewObject object{text(found.paths[i]),        text(found.types[i]),       found.depths[i],
                                  found.drawnTriangles[i], found.fullTriangles[i], found.placements[i]};
    if (object.depth == 0 || branches.empty()) branches.emplace_back();
    branches.back().push_back(object);
  }
  std::stable_sort(branches.begin(), branches.end(),
                   [](const auto& a, const auto& b) { return a.front().path < b.front().path; });
  std::vector<UsdPreviewObject> listed;
  for (auto& branch : branches) std::move(branch.begin(), branch.end(), std::back_inserter(listed));
  return listed;
}
