/*
 * Lets asset-library imports run without a user interface or a real service. One double stands for
 * the replay's progress display and environment, one for the application's questions and download
 * dialog, and one for the client that delivers packages. Answers come from public fields that a
 * test sets beforehand, while calls leave text lines, records or counters to compare afterwards.
 * The two hosts keep separate step lists, so order can be compared within a host but not between
 * them.
 */
#pragma once
// Doubles around asset-library imports: the progress host, the
// application's side and the asset-library client.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/imports/asset_library_import.h"
#include "app/config/config_replay.h"

// Records what the replay shows and asks, in order; the environment it
// reads starts at `environmentNow`.
class RecordingReplayHost final : public ImportReplayHost {
 public:
  bool consoleMode() const override { return console; }
  void showReplayStatus(const QString& text, int) override { steps.push_back("status " + text.toStdString()); }
  void showReplayProgress(int permille) override { steps.push_back("progress " + std::to_string(permille)); }
  // Counted apart from the steps, so the expected step list does not depend on how often events
  // are processed.
  void processReplayEvents() override { ++eventPumps; }
  void pauseForImports(bool paused) override { steps.push_back(paused ? "pause" : "resume"); }
  void finishBatchLoading() override { steps.push_back("finish"); }
  ReplayedEnvironment environment() const override { return environmentNow; }
  // Both intensity and rotation must hold a value, as they are dereferenced unchecked. The numbers
  // are printed with six decimals, so 2.5 and 0.25 give "environment 2.500000 0.250000". The
  // environment that is read back stays at its starting values.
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
  // The question is logged whatever the answer, and the answer is the preset field.
  bool askAmbrelLogin(const QString& text) override {
    steps.push_back("login? " + text.toStdString());
    return logIn;
  }
  void openInBrowser(const QUrl& address) override { steps.push_back("open " + address.toString().toStdString()); }
  bool browserCertificateRefused() const override { return certificateRefused; }
  bool askAmbrelQuestion(const QString& title, const QString& text) override {
    steps.push_back("ask " + title.toStdString() + ": " + text.toStdString());
    return yes;
  }
  void printLine(const QByteArray& text) override { steps.push_back("print " + text.toStdString()); }
  void showDownloads(const std::vector<AmbrelMissingPackage>& packages) override {
    steps.push_back("dialog " + std::to_string(packages.size()));
  }
  bool refreshDownloads(const std::vector<AmbrelMissingPackage>& packages) override {
    // The step shows the bytes summed over all packages: 30 and 60 give "refresh 90".
    uint64_t downloaded = 0;
    for (const AmbrelMissingPackage& package : packages) downloaded += package.downloaded;
    steps.push_back("refresh " + std::to_string(downloaded));
    // The count goes up before the comparison: with finishAfter at 3, the first two refreshes
    // return true and the third returns false. The count is not reset when the dialog closes, so
    // it runs on over several dialogs.
    return ++refreshes < finishAfter;
  }
  void closeDownloads() override { steps.push_back("close"); }

  bool liveLink = false;
  bool liveLinkScene = false;
  bool logIn = true;
  bool certificateRefused = false;
  bool yes = true;
  int finishAfter = 1000;  // refreshes until the user finishes the dialog
  int refreshes = 0;
  std::vector<std::string> decals;
  std::vector<std::string> steps;
};

// Delivers the packages it holds, recording each import and availability
// question; a package it does not hold is not delivered.
class FakeAssetClient final : public AssetLibraryClient {
 public:
  int findPackageById(const QString& id) override {
    const auto found = packages.find(id);
    // An unknown id gives 0, so a package added with kind 0 cannot be told from a missing one
    // here.
    return found == packages.end() ? 0 : found->second.category;
  }
  // The request is recorded before the lookup, so an undelivered package still shows up among the
  // imports. The revision is only recorded and plays no part in finding the package. When nothing
  // is found, result keeps what the caller had in it.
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
  bool userInfo(QString& loginUrl) override {
    // The login page is handed over even when the user counts as logged in.
    loginUrl = loginPage;
    return loggedIn;
  }
  // Adds up packages, not calls: lists of 2 and 3 give 5. No progress is made here; that takes
  // updateDownloads.
  void downloadPackages(const std::vector<AmbrelMissingPackage>& list) override { downloads += list.size(); }
  // Each update brings every package `step` bytes further.
  void updateDownloads(std::vector<AmbrelMissingPackage>& list) override {
    // Capped at the package's size: with the step of 30, a package of 100 bytes goes 30, 60, 90,
    // 100 and then stays there.
    for (AmbrelMissingPackage& package : list) package.downloaded = std::min(package.size, package.downloaded + step);
  }
  bool packageAvailability(const QString& id, uint32_t revision, AmbrelMissingPackage& record) override {
    // Recorded before the lookup, so questions about packages that are not listed are seen as
    // well.
    asked.emplace_back(id.toStdString(), revision);
    const auto found = missing.find(id);
    if (found == missing.end()) return false;
    record = found->second;
    return true;
  }

  // A package of `kind` and X extent `width`, keyed "<id>:7".
  void add(const QString& id, int kind, float width) {
    // Adding an id again overwrites the fields set below in the same entry. A width of 4 gives an
    // X range from -2 to 2, with Y and Z from 0 to 1.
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
    // Memberwise equality lets a test compare the whole list of imports at once.
    bool operator==(const Import&) const = default;
  };
  // Keyed by the bare id, without the ":7" that the package's own key carries.
  std::map<QString, AmbrelPackageImport> packages;
  // Independent of the deliverable packages: an id can be listed here, there, in both or in
  // neither.
  std::map<QString, AmbrelMissingPackage> missing;
  std::vector<Import> imports;
  std::vector<std::pair<std::string, uint32_t>> asked;
  bool running = true;
  bool loggedIn = true;
  QString loginPage;
  size_t downloads = 0;
  uint64_t step = 30;
};
