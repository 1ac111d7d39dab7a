#pragma once
// Doubles around asset-library imports: the progress host, the
// application's side and the asset-library client.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/asset_library_import.h"
#include "app/config_replay.h"

// Records what the replay shows and asks, in order; the environment it
// reads starts at `environmentNow`.
class RecordingReplayHost final : public ImportReplayHost {
 public:
  bool consoleMode() const override { return console; }
  void showReplayStatus(const QString& text, int) override { steps.push_back("status " + text.toStdString()); }
  void showReplayProgress(int permille) override { steps.push_back("progress " + std::to_string(permille)); }
  void processReplayEvents() override { ++eventPumps; }
  void pauseForImports(bool paused) override { steps.push_back(paused ? "pause" : "resume"); }
  void finishBatchLoading() override { steps.push_back("finish"); }
  ReplayedEnvironment environment() const override { return environmentNow; }
  void setEnvironment(const ReplayedEnvironment& environment) override {
    steps.push_back("environment " + std::to_string(*environment.intensity) + " " +
                    std::to_string(*environment.rotation));
  }
  void showReplayWarning(const QString& title, const QString& text) override {
    steps.push_back("box " + title.toStdString() + ": " + text.toStdString());
  }

  bool console = false;
  ReplayedEnvironment environmentNow{2.5f, 0.25f};
  std::vector<std::string> steps;
  int eventPumps = 0;
};

// Records the decals made for imported decal materials.
class RecordingAssetHost final : public AmbrelImportHost {
 public:
  bool liveLinkActive() const override { return liveLink; }
  bool sceneFromLiveLink() const override { return liveLinkScene; }
  void createDecalObject(const QString& materialName) override { decals.push_back(materialName.toStdString()); }

  bool liveLink = false;
  bool liveLinkScene = false;
  std::vector<std::string> decals;
};

// Delivers the packages it holds, recording each import and availability
// question; a package it does not hold is not delivered.
class FakeAssetClient final : public AssetLibraryClient {
 public:
  int findPackageById(const QString& id) override {
    const auto found = packages.find(id);
    return found == packages.end() ? 0 : found->second.category;
  }
  bool importPackage(bool notifyService, const QString& id, uint32_t revision, AmbrelPackageImport& result) override {
    imports.push_back({id.toStdString(), revision, notifyService});
    const auto found = packages.find(id);
    if (found == packages.end()) return false;
    result = found->second;
    return true;
  }
  QUrl serviceHttpUrl() const override { return QUrl("http://127.0.0.1:20800/browser"); }
  QUrl serviceHttpsUrl() const override { return QUrl("https://127.0.0.1:20801/browser"); }
  bool serviceRunning() const override { return running; }
  bool packageAvailability(const QString& id, uint32_t revision, AmbrelMissingPackage& record) override {
    asked.emplace_back(id.toStdString(), revision);
    const auto found = missing.find(id);
    if (found == missing.end()) return false;
    record = found->second;
    return true;
  }

  // A package of `kind` and X extent `width`, keyed "<id>:7".
  void add(const QString& id, int kind, float width) {
    AmbrelPackageImport& package = packages[id];
    package.key = KUtils::CharString((id + ":7").toUtf8().constData());
    package.name = KUtils::CharString(("Asset " + id).toUtf8().constData());
    package.category = kind;
    package.boundsMin = {-width / 2, 0, 0};
    package.boundsMax = {width / 2, 1, 1};
  }

  struct Import {
    std::string id;
    uint32_t revision;
    bool notifyService;
    bool operator==(const Import&) const = default;
  };
  std::map<QString, AmbrelPackageImport> packages;
  std::map<QString, AmbrelMissingPackage> missing;
  std::vector<Import> imports;
  std::vector<std::pair<std::string, uint32_t>> asked;
  bool running = true;
};
