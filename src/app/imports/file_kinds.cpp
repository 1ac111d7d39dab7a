/*
 * Sorts paths by the text of their names and works out where a source's mesh cache belongs;
 * meshCacheCurrent alone looks at the files themselves. The extension tests cut the ending with
 * fileExtension and look it up, lower-cased, in a fixed list, while scene and configuration files
 * are matched by suffix including the dot. The lists overlap: ply and obj are both interchange
 * formats and cache sources, and abc is both a cache source and an Alembic cache. A caller that
 * tells kinds apart must therefore order its tests.
 */
#include "app/imports/file_kinds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <string_view>

#include "app/scene/environment_switch.h"

namespace {

// The formats of the mesh-format library, in the order they are tested.
constexpr std::array<std::string_view, 61> kInterchangeMeshExtensions{
    "3d",   "uc",    "3ds",  "prj", "3mf",    "ac",      "acc",  "ac3d", "amf",     "ase",  "ask",
    "assbin", "b3d", "blend", "bvh", "cob",   "scn",     "csm",  "dae",  "zae",     "dxf",  "fbx",
    "glb",  "gltf",  "hmp",  "ifc", "ifczip", "irr",     "irrmesh", "lwo", "lxo",   "lws",  "mot",
    "md2",  "md3",   "md5mesh", "mdc", "mdl", "ms3d",    "ndo",  "nff",  "enff",    "obj",  "off",
    "mesh", "ogex",  "ply",  "pmx", "pk3",    "q3o",     "q3s",  "raw",  "sib",     "smd",  "vta",
    "stl",  "stp",   "ter",  "x",   "x3d",    "x3db"};

// These extensions are repeated in kDroppedScenesAndMeshes. A format added here but not there is
// refused at drag enter, unless the interchange list has it.
constexpr std::array<std::string_view, 9> kMeshCacheSourceExtensions{"ply", "obj", "bin", "geo", "hclassic",
                                                                     "bgeo", "bhclassic", "prt", "abc"};

// Tokens of the drop lists: ";" + lower-case extension + ";".
constexpr std::string_view kDroppedScenesAndMeshes = ";pellorn;kldx;klmesh;abc;klscene;ply;obj;bin;geo;hclassic;bgeo;bhclassic;prt;";
constexpr std::string_view kDroppedUsd = ";usd;usda;usdc;usdz;";
// Joins the entries of kEnvironmentImageExtensions and kLookUpTableExtensions, which importing
// tests instead; the two sides have to agree.
constexpr std::string_view kDroppedImagesAndTables = ";exr;hdr;png;jpg;jpeg;cube;3dl;look;";

// The path's extension, lower case, is one of `extensions`.
template <typename Extensions>
bool extensionAmong(const QString& path, const Extensions& extensions) {
  // Kept in a local because the string view below points into its bytes.
  const QByteArray extension = fileExtension(path).toLower().toUtf8();
  const std::string_view text(extension.constData(), static_cast<size_t>(extension.size()));
  return !text.empty() && std::find(std::begin(extensions), std::end(extensions), text) != std::end(extensions);
}

// The semicolons at both ends of the token make a plain substring search match whole entries:
// ";geo;" is not found inside ";bgeo;".
bool tokenAmong(const QByteArray& token, std::string_view list) {
  return list.find(std::string_view(token.constData(), static_cast<size_t>(token.size()))) != std::string_view::npos;
}

constexpr std::array<std::string_view, 4> kUsdSuffixes{".usd", ".usda", ".usdc", ".usdz"};
constexpr std::array<std::string_view, 5> kEnvironmentImageExtensions{"exr", "hdr", "png", "jpg", "jpeg"};
constexpr std::array<std::string_view, 3> kLookUpTableExtensions{"cube", "3dl", "look"};
constexpr std::array<std::string_view, 1> kMeshCacheExtensions{"klmesh"};
constexpr std::array<std::string_view, 1> kAlembicExtensions{"abc"};

}  // namespace

// A dot counts when it comes after the last "/": "set.v2/rock" gives an empty string,
// "set/rock.v2.OBJ" gives "OBJ" with its case kept. With neither character both positions are -1,
// and the result is empty too.
QString fileExtension(const QString& path) {
  const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot > separator ? path.mid(dot + 1) : QString();
}

bool isConfigFile(const QString& path) {
  return path.endsWith(QLatin1String(".pellorn"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".kldx"), Qt::CaseInsensitive);
}

bool isSceneFile(const QString& path, bool experimental) {
  if (path.endsWith(QLatin1String(".klscene"), Qt::CaseInsensitive)) return true;
  return experimental && std::any_of(kUsdSuffixes.begin(), kUsdSuffixes.end(), [&](std::string_view suffix) {
    return path.endsWith(QLatin1StringView(suffix.data(), static_cast<qsizetype>(suffix.size())), Qt::CaseInsensitive);
  });
}

bool isSceneFile(const QString& path) { return isSceneFile(path, experimentalFeaturesSwitch.value() != 0); }

bool isAssimpImportFormat(const QString& path) { return extensionAmong(path, kInterchangeMeshExtensions); }

bool isKLmeshSourceFormat(const QString& path) { return extensionAmong(path, kMeshCacheSourceExtensions); }

bool isMeshCacheFile(const QString& path) { return extensionAmong(path, kMeshCacheExtensions); }

bool isAlembicCacheFile(const QString& path) { return extensionAmong(path, kAlembicExtensions); }

bool isEnvironmentImage(const QString& path) { return extensionAmong(path, kEnvironmentImageExtensions); }

bool isColourLookUpTable(const QString& path) { return extensionAmong(path, kLookUpTableExtensions); }

// The path is made absolute before hashing, so a relative and an absolute spelling of one file
// share a cache. "/a/rock.v2.obj" becomes "meshes/rock.v2-" plus the first 12 hex digits of the
// hash and ".klmesh". This composes the name and creates neither folder nor file.
QString meshCacheCompanion(const QString& path) {
  const QString source = QFileInfo(path).absoluteFilePath();
  const QString tag =
      QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
  return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
      .filePath(QStringLiteral("meshes/%1-%2.klmesh").arg(QFileInfo(source).completeBaseName(), tag));
}

// Equal time stamps count as current, so a cache written within the same clock tick as its source
// is not converted again.
bool meshCacheCurrent(const QString& cache, const QString& source) {
  const QFileInfo cached(cache);
  return cached.isFile() && cached.lastModified() >= QFileInfo(source).lastModified();
}

DragAcceptance dragAcceptance(const QString& path, bool acceptImages, bool experimental) {
  const QString extension = fileExtension(path);
  // No extension is taken as a folder of scene tests, whatever the two flags say.
  if (extension.isEmpty()) return DragAcceptance::Accepted;
  const QByteArray token = ";" + extension.toLower().toUtf8() + ";";
  // The interchange test adds formats the drop list lacks, such as fbx. USD files need
  // `experimental` here, as they do in isSceneFile.
  if (tokenAmong(token, kDroppedScenesAndMeshes) || (experimental && tokenAmong(token, kDroppedUsd)) ||
      isAssimpImportFormat(path))
    return DragAcceptance::Placed;
  if (acceptImages && tokenAmong(token, kDroppedImagesAndTables)) return DragAcceptance::Accepted;
  return DragAcceptance::Refused;
}
