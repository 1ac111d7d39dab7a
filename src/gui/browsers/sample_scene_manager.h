#pragma once
// The home screen's sample scenes: the list the sample-scene server offers
// (its address in KLDX_SAMPLE_SCENES_SERVER; none is set by default and
// then nothing is fetched), one entry per scene with its download state,
// and the downloads: each on a thread of its own, the scene's 7z archive
// unpacked by the decoder "7zdec" beside the program into a fresh folder,
// then the scene's configuration file (.pellorn) fetched beside it, all
// inside one per-user folder. A process-wide object that lives as long as
// the home window using it; its destructor stops every download.
//
// Names and addresses come from the network: an entry whose name or
// archive base name is not one plain path component is skipped, only http
// and https are fetched, nothing is written or removed outside the root
// folder, and an archive whose unpacked paths leave its folder is refused.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class QNetworkAccessManager;

enum SampleSceneState : int {
  Failed = -1,
  NotDownloaded = 0,
  Downloading = 1,
  WritingToDisk = 2,
  CleaningUp = 3,
  Unzipping = 4,
  Downloaded = 5,
};

struct SampleScene {
  QString name;
  QString creator;
  QString size;
  // Base64 of a PNG picture.
  QByteArray thumbnail;
  QString downloadURL;
  std::atomic<int> state{NotDownloaded};
  std::atomic<int> progress{0};
  int index = 0;
  QString configPath;

  // The last part of the archive's address up to its first ".".
  QString archiveBaseName() const;
  // The archive's address up to its last "." followed by ".pellorn".
  QString configURL() const;
};

class TirselSampleSceneManager;

class DownloadThread final : public QThread {
 public:
  // A child of the manager.
  explicit DownloadThread(TirselSampleSceneManager& manager);
  int sceneIndex = -1;
  bool configOnly = false;

 protected:
  void run() override;

 private:
  TirselSampleSceneManager& manager;
};

class TirselSampleSceneManager final : public QObject {
  Q_OBJECT

 public:
  // The environment variable that names the sample-scene server.
  static constexpr const char* kServerVariable = "KLDX_SAMPLE_SCENES_SERVER";
  // How long the list fetch waits.
  static constexpr int kListTimeoutMs = 5000;

  static TirselSampleSceneManager* instance();
  ~TirselSampleSceneManager() override;

  // Fills the entries from the server (GUI thread), waiting at most five
  // seconds; nothing without a server.
  void fetchSceneList();
  bool isDownloaded(int index);
  void startDownload(int index, bool configOnly);
  // Cancels the entry's download and waits for its thread, which notices
  // within a few milliseconds in every step.
  void stopDownload(int index);
  // The entry's folder with everything in it removed; only inside the
  // root folder.
  void deleteFromDisk(int index);

  QString sceneFolder(const SampleScene& entry) const;
  void setRootPath(const QString& path) { rootPath = path; }
  const QString& root() const { return rootPath; }
  int sceneCount() const { return static_cast<int>(scenes.size()); }
  SampleScene& scene(int index) { return *scenes.at(static_cast<size_t>(index)); }
  int threadCount() const;
  // The decoder the downloads run; 7zz from the path unless set.
  void setDecoderPath(const QString& path) { decoderPath = path; }
  // How long the decoder may run before it counts as failed.
  void setDecoderTimeoutMs(int ms) { decoderTimeoutMs = ms; }

  // The download steps, run on the entry's download thread.
  bool download(int index, QThread* thread);
  bool downloadConfigFile(int index, QThread* thread);
  bool unzip(int index, const QString& archivePath, const QString& folder, QThread* thread);
  void reportError(int index, const QString& message);

  // A name the server gave that may name a folder or file: one plain path
  // component.
  static bool plainPathComponent(const QString& name);

 Q_SIGNALS:
  void sampleSceneDataUpdated(int index);
  void errorDuringDownload(QString errorString);

 private:
  friend class DownloadThread;
  TirselSampleSceneManager() = default;
  void setState(int index, int state);
  void forgetThread(DownloadThread* thread);
  // `path` lies inside the root folder.
  bool insideRoot(const QString& path) const;

  QNetworkAccessManager* networkManager = nullptr;
  std::vector<std::unique_ptr<SampleScene>> scenes;
  QList<DownloadThread*> threads;
  mutable QMutex threadsLock;
  QString rootPath;
  QString decoderPath;
  int decoderTimeoutMs = 10 * 60 * 1000;
};
