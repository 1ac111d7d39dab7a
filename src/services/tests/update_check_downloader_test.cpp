// The version and driver checks: denylist patterns and ranges, the drivers
// document's verdicts, and the downloader against a configuration server on
// loopback (answers, refused links, broken and oversized documents).
#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "render_log_capture.h"
#include "services/update_check_downloader.h"

namespace {

// A line of the log begins with `text`.
bool logged(const kldx_test::LogCapture& log, const std::string& text) {
  // Whatever line texts() holds may match, so a check needs a text that only its own step can have
  // logged.
  for (const std::string& line : log.texts()) {
    if (line.starts_with(text)) return true;
  }
  return false;
}

// Every row goes through versionInRange. A single pattern holds a version on result 0 or 1. A
// range holds it when the low end is not above it and the high end is, or matches it by wildcard.
// For 530:535, version 534.99 gives 3 at the low end and 2 at the high end, so it is inside; 535
// gives 0 at the high end and is outside.
TEST(UpdateCheckPatterns, PatternsAndRangesCoverTheirDriverVersions) {
  struct Case {
    const char* pattern;
    const char* version;
    bool inside;
  };
  const Case cases[] = {
      {"551.x", "551.23", true},    {"551.x", "551.0.1", true},   {"551.x", "552.1", false},
      {"55x", "550.12", true},      {"55x", "559.99", true},      {"55x", "560.1", false},
      {"55x", "549", false},        {"5xx", "512.4", true},       {"x", "1.2.3", true},
      {"530:535", "530.0", true},   {"530:535", "534.99", true},  {"530:535", "535", false},
      {"530:535", "536.1", false},  {"530:535", "529.9", false},  {"530:53x", "539.5", true},
      {"530:53x", "540", false},    {"551.23", "551.23", true},   {"551.23", "551.24", false},
      // Only three parts take part in a pattern.
      {"551.23.1", "551.23.1.9", true},
      {"1:2:3", "1.5", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(versionInRange(QString::fromLatin1(c.pattern), QVersionNumber::fromString(QString::fromLatin1(c.version))),
              c.inside)
        << c.pattern << " " << c.version;
  }
  // These calls pin the four result codes themselves, which versionInRange folds into a yes or no.
  EXPECT_EQ(compareVersionPattern(QStringLiteral("530"), QVersionNumber(529)), 2);
  EXPECT_EQ(compareVersionPattern(QStringLiteral("530"), QVersionNumber(531)), 3);
  EXPECT_EQ(compareVersionPattern(QStringLiteral("53x"), QVersionNumber(531)), 1);
  // Neither side has a second or third part here; both are taken as 0, so the result is equal.
  EXPECT_EQ(compareVersionPattern(QStringLiteral("530"), QVersionNumber(530)), 0);
}

// The entries give each rule of the choice something to reject for program 2.6.1: an older entry,
// a second one with the same minimum, one above the program, and one whose minimum is a number
// instead of a string. Inside the chosen entry another vendor comes first and nvidia-win appears
// twice; only its first object may be used, so "never" must not turn up as a recommendation.
const char* const kDrivers = R"({"tirsel": [
  {"minimum_version": "1.0.0", "for_vendor_and_os": [
    {"name": "nvidia-win", "recommended": "400.1", "minimum": "300", "denylist": [], "latest_checked": ""}]},
  {"minimum_version": "2.6.0", "for_vendor_and_os": [
    {"name": "nvidia-lin", "recommended": "1", "minimum": "1"},
    {"name": "nvidia-win", "recommended": "551.23", "minimum": "530.10",
     "denylist": ["540.x", "545:546", "550.1.2"], "latest_checked": "560.70"},
    {"name": "nvidia-win", "recommended": "never", "minimum": "0"}]},
  {"minimum_version": "2.6.0", "for_vendor_and_os": [
    {"name": "nvidia-win", "recommended": "second of equals", "minimum": "0"}]},
  {"minimum_version": "9.0.0", "for_vendor_and_os": [
    {"name": "nvidia-win", "recommended": "future", "minimum": "0"}]},
  {"minimum_version": 3, "for_vendor_and_os": []}
]})";

// The rows are judged by the first 2.6.0 entry. 530.1 is below the minimum 530.10 because parts
// are compared as numbers, 1 against 10. The range 545:546 denies 545.20 but not 546.0, since its
// high end is excluded.
TEST(UpdateCheckDrivers, TheEntryForTheProgramVersionJudgesTheDriver) {
  const QJsonDocument drivers = QJsonDocument::fromJson(kDrivers);
  // A slip in the raw string would give a null document, and every row below would then answer 4.
  ASSERT_FALSE(drivers.isNull());
  struct Case {
    const char* key;
    const char* installed;
    int verdict;
    const char* recommended;
    // Empty for verdicts 1, 2 and 4, where driverVerdict returns before it writes latestChecked.
    const char* latest;
  };
  const Case cases[] = {
      {"nvidia-win", "551.23", 0, "551.23", "560.70"},
      {"nvidia-win", "530.1", 1, "551.23", ""},
      {"nvidia-win", "540.77", 2, "551.23", ""},
      {"nvidia-win", "545.20", 2, "551.23", ""},
      {"nvidia-win", "546.0", 0, "551.23", "560.70"},
      {"nvidia-win", "550.1.2", 2, "551.23", ""},
      // An exact entry compares every part.
      {"nvidia-win", "550.1.2.1", 0, "551.23", "560.70"},
      {"nvidia-win", "565.1", 3, "551.23", "560.70"},
      {"amd-win", "23.5", 4, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.installed);
    // Fresh strings for each row: driverVerdict leaves them untouched on an early return, and a
    // value kept from the row before would hide that.
    QString recommended, latest;
    EXPECT_EQ(driverVerdict(drivers, QVersionNumber(2, 6, 1), QString::fromLatin1(c.key),
                            QString::fromLatin1(c.installed), &recommended, &latest),
              c.verdict);
    EXPECT_EQ(recommended, QString::fromLatin1(c.recommended));
    EXPECT_EQ(latest, QString::fromLatin1(c.latest));
  }
  // An older program takes the older entry; one older than every entry, none.
  QString recommended;
  // Program 1.5 is below 2.6.0 and takes the 1.0.0 entry. Its empty latest_checked sets no upper
  // limit, so 350, above the minimum of 300, gets 0. Either output pointer may be null.
  EXPECT_EQ(driverVerdict(drivers, QVersionNumber(1, 5), QStringLiteral("nvidia-win"), QStringLiteral("350"),
                          &recommended, nullptr),
            0);
  EXPECT_EQ(recommended, QStringLiteral("400.1"));
  EXPECT_EQ(driverVerdict(drivers, QVersionNumber(0, 9), QStringLiteral("nvidia-win"), QStringLiteral("350"), nullptr,
                          nullptr),
            4);
  // A default-made document is null, which is also what the downloader holds before its first
  // answer and after a failed one.
  EXPECT_EQ(driverVerdict(QJsonDocument(), QVersionNumber(2, 6, 1), QStringLiteral("nvidia-win"),
                          QStringLiteral("551"), nullptr, nullptr),
            4);
}

// A configuration server on loopback serving documents set per test, on a
// port the system gives it (two runs of the suite at once must not answer
// each other's requests).
class UpdateCheckServer : public ::testing::Test {
 protected:

  // The network manager needs an event loop of its own in this process
  // when no other suite made one.
  static void SetUpTestSuite() {
    // A process may have only one application object, so one made by another suite is used and
    // left alone; ownApplication then stays null.
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "update_check_tests";
    static char* argv[] = {name, nullptr};
    ownApplication = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    // Null when another suite made the application; deleting null does nothing.
    delete ownApplication;
    ownApplication = nullptr;
  }
  static inline QCoreApplication* ownApplication = nullptr;

  void SetUp() override {
    // The handlers run on the server's threads and read the fixture's fields without a lock, so a
    // test sets them before it sends a request and leaves them alone until the answer is in.
    server.Get("/pellorn/version.json", [this](const httplib::Request&, httplib::Response& response) {
      if (!endless) return response.set_content(version, "application/json");
      // A body that never ends: only the client can stop it.
      response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        // Sixteen of these 64 KiB chunks reach the downloader's limit of 1 MiB, and the next one
        // passes it.
        const std::string chunk(64 << 10, ' ');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    server.Get("/pellorn/drivers.json", [this](const httplib::Request&, httplib::Response& response) {
      // The body is sent with an error status too, which lets a test combine 404 with text that is
      // not JSON.
      response.status = driversStatus;
      response.set_content(drivers, "application/json");
    });
    // Binding apart from listening makes the port known before the thread starts.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind() blocks until stop() is called, so it needs a thread of its own.
    thread = std::thread([this] { server.listen_after_bind(); });
    // A stop before the loop runs would be lost, and the join would wait for ever.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // Stop comes before join, because the thread ends only when its listen call returns.
    // joinable() is false when SetUp gave up before starting the thread.
    server.stop();
    if (thread.joinable()) thread.join();
  }
  // Runs the event loop until `done` or five seconds pass.
  template <typename Done>
  static bool waitFor(Done done) {
    // Replies and their signals reach this thread only while it processes events; merely sleeping
    // here would keep the condition from coming true.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met in the last slice still counts although the time
    // has run out.
    return done();
  }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::string version;
  std::string drivers;
  int driversStatus = 200;
  bool endless = false;
  kldx_test::LogCapture log;
};

// Puts `last` into both the name and the version: 2.6.2 gives the name Pellorn 2.6.2. The
// arguments are pasted in unescaped, so neither may contain a quote or a backslash.
std::string versionDocument(const char* last, const char* url) {
  return std::string(R"({"VersionChecker": {"Name": "Pellorn )") + last + R"(", "LastVersion": ")" + last +
         R"(", "DownloadURL": ")" + url + R"("}})";
}

// The program is 2.6.1: an equal version is not newer, while 3 is, since the first part decides.
// When isWebAddress refuses the link, the release is still announced, but with an empty address.
TEST_F(UpdateCheckServer, TheVersionDocumentTellsWhetherANewerReleaseExists) {
  struct Case {
    const char* last;
    const char* url;
    bool newer;
    const char* offered;
  };
  const Case cases[] = {
      {"2.6.1", "https://example.org/get", false, ""},
      {"2.6.2", "https://example.org/get", true, "https://example.org/get"},
      {"3", "http://example.org/get", true, "http://example.org/get"},
      // Only a web page is offered for opening.
      {"2.7.0", "file:///etc/passwd", true, ""},
      {"2.7.0", "javascript:alert(1)", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    version = versionDocument(c.last, c.url);
    UpdateCheckDownloader checker(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QVersionNumber(2, 6, 1));
    QSignalSpy available(&checker, &UpdateChecking::updateAvailable);
    QSignalSpy none(&checker, &UpdateChecking::updateNotAvailable);
    QSignalSpy checked(&checker, &UpdateChecking::versionChecked);
    checker.checkVersion();
    // versionChecked is emitted after the other two signals, so their counts are final once it has
    // arrived.
    ASSERT_TRUE(waitFor([&] { return checked.count() == 1; }));
    // A wrong count ends the test here, because the lines below index the first recorded signal.
    ASSERT_EQ(available.count(), c.newer ? 1 : 0);
    EXPECT_EQ(none.count(), c.newer ? 0 : 1);
    if (c.newer) {
      EXPECT_EQ(available[0][1].toString(), QStringLiteral("Pellorn ") + QString::fromLatin1(c.last));
      EXPECT_EQ(available[0][2].toString(), QString::fromLatin1(c.offered));
    }
  }
}

// The four bodies are text that does not parse, an empty name, a document without VersionChecker,
// and 2 MiB of blanks against a limit of 1 MiB. The first and the last log a warning;
// parseVersionJson leaves the other two without one.
TEST_F(UpdateCheckServer, BrokenVersionDocumentsAnswerNothingAndAreLogged) {
  struct Case {
    std::string body;
    const char* logged;  // the start of a warning, or empty
  };
  const Case cases[] = {
      {"{not json", "[Version check Error] version.json parse error at"},
      {R"({"VersionChecker": {"Name": "", "LastVersion": "9"}})", ""},
      {R"({"Other": {}})", ""},
      {std::string(2 << 20, ' '), "[Version check Error] version.json is larger than"},
  };
  for (const Case& c : cases) {
    version = c.body;
    UpdateCheckDownloader checker(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QVersionNumber(2, 6, 1));
    QSignalSpy checked(&checker, &UpdateChecking::versionChecked);
    QSignalSpy available(&checker, &UpdateChecking::updateAvailable);
    // The checker has no signal for a failure, so the end is watched on its network manager, which
    // findChild reaches because the checker is its parent. The spy is connected after the
    // checker's own slot, so the document has been handled once the count is 1.
    QSignalSpy finished(checker.findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished);
    checker.checkVersion();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // Anything still queued gets a chance to arrive before the counts are expected to be zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(checked.count(), 0);
    EXPECT_EQ(available.count(), 0);
    if (*c.logged) {
      EXPECT_TRUE(logged(log, c.logged)) << c.logged;
    }
  }
}

// The body has no end, so the reply can finish in time only through the abort() in get(). waitFor
// allows five seconds, well under the transfer timeout of thirty, so the timeout cannot pass for
// the size limit.
TEST_F(UpdateCheckServer, AnAnswerThatNeverEndsIsCutOffAtTheDocumentLimit) {
  endless = true;
  UpdateCheckDownloader checker(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QVersionNumber(2, 6, 1));
  QSignalSpy finished(checker.findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished);
  QSignalSpy checked(&checker, &UpdateChecking::versionChecked);
  checker.checkVersion();
  ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  EXPECT_TRUE(logged(log, "[Version check Error] version.json is larger than"));
  EXPECT_EQ(checked.count(), 0);
}

// driversReady() tells of an answer, not of a usable document: it turns true after good JSON and
// after a 404 alike. The first answer gives 1 for 530.1, below 530.10, along with the recommended
// driver; the second leaves a null document and gives 4.
TEST_F(UpdateCheckServer, TheDriversDocumentArrivesOnceAndAFailedOneGivesNoVerdict) {
  drivers = kDrivers;
  {
    UpdateCheckDownloader checker(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QVersionNumber(2, 6, 1));
    EXPECT_FALSE(checker.driversReady());
    checker.requestDrivers();
    ASSERT_TRUE(waitFor([&] { return checker.driversReady(); }));
    EXPECT_EQ(checker.checkDriver(QStringLiteral("nvidia-win"), QStringLiteral("530.1")),
              std::make_pair(1, QStringLiteral("551.23")));
  }
  // A missing document reads as its body; this one is not JSON.
  driversStatus = 404;
  drivers = "gone";
  UpdateCheckDownloader checker(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QVersionNumber(2, 6, 1));
  checker.requestDrivers();
  ASSERT_TRUE(waitFor([&] { return checker.driversReady(); }));
  EXPECT_TRUE(logged(log, "[Version check Error] drivers.json parse error at"));
  EXPECT_EQ(checker.checkDriver(QStringLiteral("nvidia-win"), QStringLiteral("551.23")).first, 4);
  EXPECT_TRUE(logged(log, "Failed driver check for nvidia-win 551.23 with json contents: null"));
}

// A loopback port bound and never listened on: connections to it are
// refused, and no other process can take it while it is held.
class RefusedPort {
 public:
  // The port in the address is left at 0, which lets the system choose a free one; getsockname
  // then tells which. If any of the three calls fails, port stays 0, and the user of the class has
  // to check for that.
  RefusedPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  ~RefusedPort() {
    if (socket_ >= 0) ::close(socket_);
  }
  // A copy would close the same descriptor a second time, perhaps after the system had given its
  // number to something else.
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  int port = 0;

 private:
  int socket_;
};

TEST_F(UpdateCheckServer, AServerThatIsNotThereIsAWarningAndNoVerdict) {
  // Declared before the checker, so the port stays held until the checker is gone.
  const RefusedPort refused;
  ASSERT_GT(refused.port, 0);
  UpdateCheckDownloader checker(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refused.port)), QVersionNumber(2, 6, 1));
  checker.requestDrivers();
  ASSERT_TRUE(waitFor([&] { return checker.driversReady(); }));
  // Only the fixed prefix is compared; the rest is the network library's own error text.
  EXPECT_TRUE(logged(log, "[Version check Error] "));
  EXPECT_EQ(checker.checkDriver(QStringLiteral("nvidia-win"), QStringLiteral("551.23")).first, 4);
}

}  // namespace
