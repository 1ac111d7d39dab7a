// The sample-scene manager against a sample-scene server on the loopback
// network and a stand-in for the 7z decoder (a script that writes what a
// real archive would hold, or fails): the list, a whole download with its
// states in order, a cancel, errors of the decoder and of the server, and
// the names and archive contents that are refused.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "gui/browsers/sample_scene_manager.h"
#include "log_capture.h"

namespace {

// Sample-scene list, archive and configuration file, as the server hands
// them out; the archive slowly when `throttled`.
class SampleSceneServer {
 public:
  // The routes are registered before the port is known. That works because the list handler builds
  // its text per request, by which time the port is set. Handlers run on the server's own threads,
  // so the switches a test flips while the server runs are atomics.
  SampleSceneServer() {
    server.Get("/pellorn/sample_scenes.json", [this](const httplib::Request&, httplib::Response& response) {
      if (listStatus != 200) {
        response.status = listStatus;
        return;
      }
      response.set_content(list(), "application/json");
    });
    // An archive set by the test wins over `throttled`. With neither, the reply is 4,096 filler
    // bytes, enough for a decoder script that doesn't look at its input.
    server.Get("/files/Sample.Scene.7z", [this](const httplib::Request&, httplib::Response& response) {
      if (!archive.empty()) {
        response.set_content(archive, "application/octet-stream");
        return;
      }
      if (!throttled) {
        response.set_content(std::string(4096, 'a'), "application/octet-stream");
        return;
      }
      // The full length of 1 MiB is announced up front, so the client can work out progress. The
      // provider is then called again and again, each time with the offset reached and the bytes
      // still due.
      response.set_content_provider(1 << 20, "application/octet-stream",
                                    [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                      // Returning false breaks off the reply. Without it, joining
                                      // the server thread in the destructor could wait out the
                                      // rest of the slow archive.
                                      if (stop) return false;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                      // `length` is all that remains, not one piece, so it is cut
                                      // to 1,024 bytes; the minimum also keeps a last piece from
                                      // running past the announced size.
                                      const std::string piece(std::min<size_t>(length, kPieceBytes), 'a');
                                      sink.write(piece.data(), piece.size());
                                      ++piecesSent;
                                      (void)offset;
                                      return true;
                                    });
    });
    server.Get("/files/Sample.Scene.pellorn", [this](const httplib::Request&, httplib::Response& response) {
      if (configMissing) {
        response.status = 404;
        return;
      }
      if (configOversized) {
        // 2 MiB of blanks before `{}` is still valid JSON, so only the size can get this reply
        // refused.
        response.set_content(std::string(2 << 20, ' ') + "{}", "application/json");
        return;
      }
      response.set_content(R"({"scene": "server copy"})", "application/json");
    });
    // The system picks a free port, so test runs side by side don't collide. Binding happens
    // before the thread starts, so the port is written before any handler reads it.
    port = server.bind_to_any_port("127.0.0.1");
    // Listening blocks until stop(), hence a thread of its own. The constructor returns only once
    // the server is running, so a test's first request finds it listening.
    serving = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The order matters: the flag first ends a slow reply in progress, stop() then ends the
  // listening loop, and only after that can the join return.
  ~SampleSceneServer() {
    stop = true;
    server.stop();
    serving.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Eight entries, of which two are acceptable: Loft and Garden. "No picture" lacks the thumbnail
  // key, while an empty thumbnail is enough. Three have unusable names, one has a URL whose last
  // part is `..`, and one points to a local file.
  std::string list() const {
    const std::string url = address() + "/files/Sample.Scene.7z";
    return R"({"scenes": [)" + std::string(R"({"name": "Loft", "creator": "Ann", "size": "12 MB", "thumbnail": "", "downloadURL": ")") + url +
           R"("}, {"name": "No picture", "creator": "Bo", "size": "1 MB", "downloadURL": ")" + url +
           R"("}, {"name": "Garden", "creator": "Cy", "size": "3 MB", "thumbnail": "", "downloadURL": ")" + url +
           R"("}, {"name": "..", "creator": "x", "size": "1", "thumbnail": "", "downloadURL": ")" + url +
           R"("}, {"name": "a/b", "creator": "x", "size": "1", "thumbnail": "", "downloadURL": ")" + url +
           R"("}, {"name": "", "creator": "x", "size": "1", "thumbnail": "", "downloadURL": ")" + url +
           R"("}, {"name": "Odd archive", "creator": "x", "size": "1", "thumbnail": "", "downloadURL": "http://127.0.0.1/..")" +
           R"(}, {"name": "Local file", "creator": "x", "size": "1", "thumbnail": "", "downloadURL": "file:///etc/passwd"}]})";
  }

  // The slow archive's pieces: a MiB in 1,024 of them, 20 ms apart.
  static constexpr size_t kPieceBytes = 1024;
  static constexpr int kPieces = (1 << 20) / kPieceBytes;

  httplib::Server server;
  int port = 0;
  // Counts the pieces handed to the connection, so a test can tell how much went out between two
  // moments without measuring time.
  std::atomic<int> piecesSent{0};
  std::thread serving;
  std::atomic<bool> throttled{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> configMissing{false};
  std::atomic<bool> configOversized{false};
  // A real archive to serve, set before any download; empty: filler bytes.
  std::string archive;
  std::atomic<int> listStatus{200};
};

// Matches a fragment anywhere in a line, so callers needn't know the prefix or the rest of the
// message.
bool logged(const RenderLogCapture& log, const char* text) {
  for (const std::string& line : log.lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The manager reports from its download threads into `seen` and `errors`, so it must be gone
// before these members are. TearDown deletes it while the server, the folder and the vectors still
// exist.
class SampleSceneManagerTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    qputenv(TirselSampleSceneManager::kServerVariable, QByteArray::fromStdString(server.address()));
    // A closed home screen of an earlier test may still hand its manager
    // over for deletion later; each test starts with a new, empty one.
    delete TirselSampleSceneManager::instance();
    manager = TirselSampleSceneManager::instance();
    // Downloads land in a temporary folder that is removed with the fixture, so one test's files
    // can't make another's entry look downloaded.
    manager->setRootPath(folder.filePath(QStringLiteral("SampleScenes")));
    // Needs the manager to exist already, because writeDecoder hands it the script's path. This
    // default script succeeds and leaves a scene and one extra file.
    writeDecoder("printf 'scene' > Sample.klscene; printf 'extra' > texture.png");
    // A direct connection runs the lambda on the emitting thread. A queued one would never arrive,
    // as waitForDownloads sleeps without running an event loop. With the manager as context the
    // connection dies with it, so a manager created later in a test is not recorded.
    QObject::connect(manager, &TirselSampleSceneManager::sampleSceneDataUpdated, manager,
                     [this](int index) {
                       std::lock_guard<std::mutex> locked(seenLock);
                       const int state = manager->scene(index).state;
                       // Repeated signals in one state collapse into one entry: Downloading,
                       // Downloading, WritingToDisk is kept as two. A state that comes back after
                       // another one is recorded again.
                       if (seen.empty() || seen.back() != state) seen.push_back(state);
                     },
                     Qt::DirectConnection);
    QObject::connect(manager, &TirselSampleSceneManager::errorDuringDownload, manager,
                     [this](const QString& text) {
                       std::lock_guard<std::mutex> locked(seenLock);
                       errors.push_back(text);
                     },
                     Qt::DirectConnection);
  }
  void TearDown() override {
    delete manager;
    qunsetenv(TirselSampleSceneManager::kServerVariable);
    AppTest::TearDown();
  }
  // The decoder stand-in runs `body` in its working folder.
  void writeDecoder(const char* body) {
    const QString path = folder.filePath(QStringLiteral("7zdec"));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QByteArray("#!/bin/sh\n") + body + "\n");
    // Closing writes out the buffered text, so the shell gets the whole script.
    script.close();
    // Without the execute permission the script could not be started as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    manager->setDecoderPath(path);
  }
  // Waits for the downloads to end; the cap only keeps a hung one from
  // holding the test, far above what one takes on a loaded machine.
  static constexpr int kHungMs = 60000;
  bool waitForDownloads(int ms = kHungMs) {
    const QDeadlineTimer deadline(ms);
    while (manager->threadCount() > 0 && !deadline.hasExpired()) QThread::msleep(5);
    // Asks the count again instead of the deadline, so downloads that end just as the time runs
    // out still count as ended.
    return manager->threadCount() == 0;
  }
  QString loftFile(const char* name) const {
    return folder.filePath(QStringLiteral("SampleScenes/Loft/")) + QString::fromLatin1(name);
  }

  SampleSceneServer server;
  QTemporaryDir folder;
  TirselSampleSceneManager* manager = nullptr;
  std::mutex seenLock;
  std::vector<int> seen;
  std::vector<QString> errors;
};

// The count is read straight after the call, so fetchSceneList must have the list in place when it
// returns.
TEST_F(SampleSceneManagerTest, TheListKeepsCompleteEntriesWithPlainNamesAndNumbersThemWithoutGaps) {
  RenderLogCapture log;
  manager->fetchSceneList();
  ASSERT_EQ(manager->sceneCount(), 2);
  EXPECT_EQ(manager->scene(0).name, QStringLiteral("Loft"));
  EXPECT_EQ(manager->scene(1).name, QStringLiteral("Garden"));
  // Garden is third in the server's list but gets index 1, since the skipped entry before it uses
  // up no number.
  EXPECT_EQ(manager->scene(1).index, 1);
  EXPECT_EQ(manager->scene(0).state, NotDownloaded);
  // `Sample.Scene.7z` gives two different names: the base name stops at the first dot, `Sample`,
  // while the configuration URL replaces only the last suffix, giving `Sample.Scene.pellorn`.
  EXPECT_EQ(manager->scene(0).archiveBaseName(), QStringLiteral("Sample"));
  EXPECT_TRUE(manager->scene(0).configURL().endsWith(QLatin1String("/files/Sample.Scene.pellorn")));
  EXPECT_TRUE(logged(log, "Sample scene '..' skipped"));
  EXPECT_TRUE(logged(log, "Sample scene 'a/b' skipped"));
  EXPECT_TRUE(logged(log, "Sample scene '' skipped"));
  EXPECT_TRUE(logged(log, "Sample scene 'Odd archive' skipped"));
  EXPECT_TRUE(logged(log, "Sample scene 'Local file' skipped"));
}

TEST_F(SampleSceneManagerTest, ABaseNameWithoutADotIsItsWholeLastPart) {
  SampleScene entry;
  entry.downloadURL = QStringLiteral("http://host/files/archive");
  EXPECT_EQ(entry.archiveBaseName(), QStringLiteral("archive"));
  EXPECT_EQ(entry.configURL(), QStringLiteral("http://host/files/archive.pellorn"));
  // Besides the empty name and the dot names, this covers both kinds of slash, a drive prefix and
  // a control character. A space, as in the accepted name below, is fine.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:", "tab\there"})
    EXPECT_FALSE(TirselSampleSceneManager::plainPathComponent(QString::fromLatin1(bad))) << bad;
  EXPECT_TRUE(TirselSampleSceneManager::plainPathComponent(QStringLiteral("Loft 2")));
}

TEST_F(SampleSceneManagerTest, AWholeDownloadPassesItsStatesInOrderAndLeavesTheSceneAndItsConfiguration) {
  manager->fetchSceneList();
  ASSERT_GE(manager->sceneCount(), 1);
  // The second argument chooses the extent: false fetches archive and configuration, true, used
  // further down, only the configuration.
  manager->startDownload(0, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(0).state, Downloaded);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
  EXPECT_TRUE(QFileInfo::exists(loftFile("Sample.klscene")));
  EXPECT_TRUE(QFileInfo::exists(loftFile("texture.png")));
  EXPECT_TRUE(QFileInfo::exists(loftFile("Sample.pellorn")));
  EXPECT_FALSE(QFileInfo::exists(loftFile("Sample.7z")));
  EXPECT_EQ(manager->scene(0).configPath, loftFile("Sample.pellorn"));
  // The second Downloading is the configuration file, fetched after the archive has been unpacked
  // and removed. The vector is read without its lock because no download thread is left by now.
  EXPECT_EQ(seen, (std::vector<int>{Downloading, WritingToDisk, Unzipping, CleaningUp, Downloading, Downloaded}));

  // A changed configuration comes back from the server; the scene stays.
  {
    // The inner scope closes the file, and so writes it out, before the download replaces it.
    QFile config(loftFile("Sample.pellorn"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("changed");
  }
  manager->startDownload(0, true);
  ASSERT_TRUE(waitForDownloads());
  QFile config(loftFile("Sample.pellorn"));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  EXPECT_EQ(config.readAll(), QByteArray(R"({"scene": "server copy"})"));
  EXPECT_TRUE(QFileInfo::exists(loftFile("Sample.klscene")));

  // A new manager finds both files on disk; without the configuration the
  // entry counts as not downloaded.
  delete manager;
  // The new manager knows nothing of the old one's settings, so it needs the root folder again
  // before it can find the files.
  manager = TirselSampleSceneManager::instance();
  manager->setRootPath(folder.filePath(QStringLiteral("SampleScenes")));
  manager->fetchSceneList();
  EXPECT_EQ(manager->scene(0).state, Downloaded);
  // Only the scene's own folder goes; the root must stay for the other scenes.
  manager->deleteFromDisk(0);
  EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("SampleScenes/Loft"))));
  EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("SampleScenes"))));
  EXPECT_EQ(manager->scene(0).state, NotDownloaded);
}

TEST_F(SampleSceneManagerTest, CancellingWhileTheArchiveArrivesRemovesItAtOnce) {
  server.throttled = true;
  manager->fetchSceneList();
  manager->startDownload(0, false);
  // Progress above zero shows that archive bytes have arrived, so the cancel hits a running
  // transfer and not one about to start.
  const QDeadlineTimer started(kHungMs);
  while (manager->scene(0).progress == 0 && !started.hasExpired()) QThread::msleep(5);
  ASSERT_GT(manager->scene(0).progress, 0);
  // A stop that waited for the archive would let the rest of its pieces
  // go, 20 s of them; one at once lets a few, however busy the machine.
  const int sentBefore = server.piecesSent;
  manager->stopDownload(0);
  // The limit is 1,024 / 8 = 128 pieces, about 2.6 s of sending, against some 20 s for the whole
  // archive.
  EXPECT_LT(server.piecesSent - sentBefore, SampleSceneServer::kPieces / 8)
      << "pieces that left the server while the download stopped";
  // Checked without waiting: when stopDownload returns, the thread must have ended and the entry
  // must be reset.
  EXPECT_EQ(manager->scene(0).state, NotDownloaded);
  EXPECT_EQ(manager->scene(0).progress, 0);
  EXPECT_EQ(manager->threadCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(loftFile("Sample.7z")));
}

TEST_F(SampleSceneManagerTest, DecoderAndServerFailuresMarkTheEntryFailedWithTheirMessage) {
  manager->fetchSceneList();
  writeDecoder("echo broken archive; exit 2");
  manager->startDownload(0, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(0).state, Failed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].startsWith(QLatin1String("Error during unzipping of zip file (")));
  EXPECT_FALSE(QFileInfo::exists(loftFile("Sample.7z")));
  // A Failed entry is not downloaded again while the manager lives.
  manager->startDownload(0, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(errors.size(), 1u);

  // A decoder that runs past its time counts as failed, not as success.
  writeDecoder("printf 'scene' > Sample.klscene; sleep 5");
  // The script writes the scene first and then sleeps for 5 s, far past these 200 ms. The
  // half-finished result must therefore be removed as well. Entry 1 is used because entry 0 is
  // already Failed.
  manager->setDecoderTimeoutMs(200);
  manager->startDownload(1, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(1).state, Failed);
  EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("SampleScenes/Garden/Sample.klscene"))));
}

TEST_F(SampleSceneManagerTest, AMissingConfigurationFileIsADownloadError) {
  // The archive still arrives and unpacks; the 404 comes only at the last step, and the entry must
  // fail all the same.
  server.configMissing = true;
  manager->fetchSceneList();
  manager->startDownload(0, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(0).state, Failed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].startsWith(QLatin1String("ERROR during downloading! "))) << errors[0].toStdString();
}

TEST_F(SampleSceneManagerTest, AConfigurationFileLargerThan1MiBIsADownloadErrorAndNotSaved) {
  server.configOversized = true;
  manager->fetchSceneList();
  manager->startDownload(0, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(0).state, Failed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].toStdString(), "ERROR during downloading! the configuration file is larger than 1 MiB");
  EXPECT_FALSE(QFileInfo::exists(loftFile("Sample.pellorn")));
}

// Without a decoder of its own the manager unpacks with the system's 7-Zip:
// a real archive leaves its files, filler bytes fail with 7-Zip's message.
TEST_F(SampleSceneManagerTest, TheSystems7ZipUnpacksARealArchiveAndReportsABrokenOne) {
  QTemporaryDir source;
  ASSERT_TRUE(source.isValid());
  // Both pairs deduce to two `const char*`, which lets them share one list although the texts
  // differ in length. Each file is closed at the end of its round, before the packer reads it.
  for (const auto& [name, text] : {std::pair{"Sample.klscene", "scene from the archive"}, std::pair{"texture.png", "pixels"}}) {
    QFile file(source.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QProcess packer;
  packer.setWorkingDirectory(source.path());
  // Run inside the source folder with bare names, so the archive holds no folders and its files
  // unpack directly into the scene's folder.
  packer.start(QStringLiteral("7zz"), {"a", "-bd", "Sample.Scene.7z", "Sample.klscene", "texture.png"});
  ASSERT_TRUE(packer.waitForFinished(kHungMs)) << "7zz (package 7zip) must be installed";
  ASSERT_EQ(packer.exitCode(), 0) << packer.readAll().toStdString();
  QFile packed(source.filePath(QStringLiteral("Sample.Scene.7z")));
  ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
  // A plain string that the server's threads read, so it is filled before the first request and
  // cleared further down only after the download has ended.
  server.archive = packed.readAll().toStdString();

  manager->setDecoderPath(QString());
  manager->fetchSceneList();
  manager->startDownload(0, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(0).state, Downloaded);
  EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
  QFile scene(loftFile("Sample.klscene"));
  ASSERT_TRUE(scene.open(QIODevice::ReadOnly));
  EXPECT_EQ(scene.readAll(), QByteArray("scene from the archive"));
  EXPECT_TRUE(QFileInfo::exists(loftFile("texture.png")));

  server.archive.clear();
  // Capture starts here, so lines from the successful download above can't satisfy the check.
  RenderLogCapture log;
  manager->startDownload(1, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(1).state, Failed);
  EXPECT_TRUE(logged(log, "Cannot open the file as")) << "7-Zip's own message";
}

TEST_F(SampleSceneManagerTest, AnArchiveWithALinkOutOfItsFolderIsRefused) {
  manager->fetchSceneList();
  // The script itself succeeds, so the refusal has to come from the manager's own look at what was
  // unpacked. The regular file beside the link must go too.
  writeDecoder("printf 'scene' > Sample.klscene; ln -s / escape");
  manager->startDownload(0, false);
  ASSERT_TRUE(waitForDownloads());
  EXPECT_EQ(manager->scene(0).state, Failed);
  EXPECT_FALSE(QFileInfo::exists(loftFile("Sample.klscene")));
  // isSymLink() asks about the link itself and not about the folder it points to.
  EXPECT_FALSE(QFileInfo(loftFile("escape")).isSymLink());
}

TEST_F(SampleSceneManagerTest, WithoutAServerOrWithAnErrorTheListStaysEmpty) {
  server.listStatus = 404;
  RenderLogCapture log;
  manager->fetchSceneList();
  EXPECT_EQ(manager->sceneCount(), 0);
  EXPECT_TRUE(logged(log, "Couldn't fetch Sample Scenes! Reply error:"));
  // Now the address is gone altogether, and fetching must still return with an empty list.
  qunsetenv(TirselSampleSceneManager::kServerVariable);
  manager->fetchSceneList();
  EXPECT_EQ(manager->sceneCount(), 0);
}

}  // namespace
