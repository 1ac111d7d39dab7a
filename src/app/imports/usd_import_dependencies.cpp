#include "app/imports/usd_import_dependencies.h"

#include <QDir>
#include <QFileInfo>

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
  std::vector<UsdPreviewObject> listed;
  const auto text = [](const KUtils::CharString& s) { return QString::fromUtf8(s.ptr() ? s.ptr() : ""); };
  for (int32_t i = 0; i < found.paths.count() && i < found.types.count(); ++i)
    listed.push_back({text(found.paths[i]), text(found.types[i])});
  return listed;
}
