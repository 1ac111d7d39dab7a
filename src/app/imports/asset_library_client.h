#pragma once
// What the program asks of the asset-library client, which reaches the
// local desktop service of the online asset library and delivers packages
// as files on disk; and the records that cross with it.

#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <vector>

#include "kutils/strings/charstring.h"

// One package to import.
struct AmbrelImportUserParameters {
  QString id;
  uint32_t revision = 0;  // 0: any
  bool triplanarMapping = false;
  bool realWorldScale = false;

  bool operator==(const AmbrelImportUserParameters&) const = default;
};

// Package kinds as the client reports them.
enum AmbrelPackageKind : int { AmbrelOther = 0, AmbrelModel = 1, AmbrelLighting = 2, AmbrelHdri = 3, AmbrelMaterial = 4 };

// What an import delivered: the package's scene text with local paths, the
// folders its files lie in, its kind, box, origin and tags.
struct AmbrelPackageImport {
  KUtils::CharString key;  // "<id>:<revision>" as imported
  KUtils::CharString name;
  KUtils::CharString sceneXml;
  KUtils::CharString extrasText;
  KUtils::CharString searchPaths;  // ";"-separated
  int category = AmbrelOther;
  std::array<float, 3> boundsMin{};
  std::array<float, 3> boundsMax{};
  std::array<float, 3> origin{};
  float textureWidthCm = 0.0f;
  float textureHeightCm = 0.0f;
  bool isWall = false;
  bool isCeiling = false;
  bool isVegetation = false;
  bool isDecal = false;
};

// A package a scene references that is not, or not wholly, on this machine.
struct AmbrelMissingPackage {
  QString name;
  uint64_t size = 0;
  uint64_t downloaded = 0;
  int itemIndex = -1;
  // Empty while the download is fine; the client's reason once it failed.
  QString errorText;
  QString key;  // "<id>:<revision>", what the client downloads
};

// A download is over: failed, or all of a known size is here.
inline bool ambrelDownloadComplete(const AmbrelMissingPackage& package) {
  return !package.errorText.isEmpty() || (package.size != 0 && package.downloaded >= package.size);
}

class AssetLibraryClient {
 public:
  // The package's kind; 0 when the service cannot say.
  virtual int findPackageById(const QString& id) = 0;
  // Delivers the package's files and fills `result`; with `notifyService`
  // the service is first asked to import it. False when nothing was
  // delivered.
  virtual bool importPackage(bool notifyService, const QString& id, uint32_t revision,
                             AmbrelPackageImport& result) = 0;
  // The local service's plain and TLS addresses.
  virtual QUrl serviceHttpUrl() const = 0;
  virtual QUrl serviceHttpsUrl() const = 0;
  // The local service runs on this machine.
  virtual bool serviceRunning() const = 0;
  // True when a package is missing here, with what a download needs.
  virtual bool packageAvailability(const QString& id, uint32_t revision, AmbrelMissingPackage& missing) = 0;
  // True when a user is logged in; otherwise `loginUrl` may get the page
  // to log in at.
  virtual bool userInfo(QString& loginUrl) = 0;
  // Starts the packages' downloads, then brings their downloaded bytes up
  // to date.
  virtual void downloadPackages(const std::vector<AmbrelMissingPackage>& packages) = 0;
  virtual void updateDownloads(std::vector<AmbrelMissingPackage>& packages) = 0;

 protected:
  ~AssetLibraryClient() = default;
};
