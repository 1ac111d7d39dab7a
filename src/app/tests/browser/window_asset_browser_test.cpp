// The asset browser dock on a private X display, with the asset library's
// desktop service played by the test on one loopback port: gRPC goes on to
// the scripted service, plain HTTP gets the test's own pages. The dock
// shows the service's page, a click on a link in it takes the page on, and
// the page's new address comes back when a floating dock is hidden and
// shown again; the page is asked for with the browser's own name.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDockWidget>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/imports/embedded_browser_view.h"
#include "services/tests/ambrel_fake_service.h"
#include "window_app_fixture.h"

namespace {

// The service's start page: one colour, a link over all of it.
constexpr QRgb kStartColour = qRgb(0x1f, 0x9d, 0x55);
// Where the link leads: another colour.
constexpr QRgb kPickedColour = qRgb(0xd0, 0x3a, 0x8c);
// The page's engine runs its work on the program's busy GUI thread: a page
// takes seconds to show on a loaded machine.
constexpr int kPageWaitMs = 60000;

std::string pageOf(QRgb colour, const std::string& inside) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", qRed(colour), qGreen(colour), qBlue(colour));
  return "<!DOCTYPE html><html><body style=\"margin:0;background:" + std::string(hex) + "\">" + inside +
         "</body></html>";
}

// One loopback port for both of the service's protocols, as the desktop
// service has: a connection opening with the HTTP/2 preface is relayed to
// the gRPC service, any other is answered as HTTP/1.1 from the pages.
class AssetServiceFront {
 public:
  explicit AssetServiceFront(int grpcPort) : grpcPort(grpcPort) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptConnections(); });
  }
  ~AssetServiceFront() {
    stopping = true;
    if (acceptor.joinable()) acceptor.join();
    {
      const std::lock_guard lock(mutex);
      for (const int open : sockets) shutdown(open, SHUT_RDWR);
    }
    for (std::thread& worker : workers) worker.join();
    close(listener);
  }
  AssetServiceFront(const AssetServiceFront&) = delete;
  AssetServiceFront& operator=(const AssetServiceFront&) = delete;

  std::string target() const { return "127.0.0.1:" + std::to_string(port); }
  // The browser's name in the start page's request.
  std::string startPageAgent() {
    const std::lock_guard lock(mutex);
    return pageAgent;
  }

 private:
  void acceptConnections() {
    while (!stopping) {
      pollfd waiting{listener, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      const std::lock_guard lock(mutex);
      sockets.push_back(client);
      workers.emplace_back([this, client] { serve(client); });
    }
  }
  void serve(int client) {
    std::array<char, 3> start{};
    if (recv(client, start.data(), start.size(), MSG_PEEK | MSG_WAITALL) == 3 &&
        std::string(start.data(), 3) == "PRI")
      relayToGrpc(client);
    else
      answerHttp(client);
  }
  void relayToGrpc(int client) {
    const int service = socket(AF_INET, SOCK_STREAM, 0);
    {
      const std::lock_guard lock(mutex);
      sockets.push_back(service);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(grpcPort));
    if (connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    std::array<pollfd, 2> ends{pollfd{client, POLLIN, 0}, pollfd{service, POLLIN, 0}};
    std::array<char, 16384> buffer{};
    for (;;) {
      if (poll(ends.data(), ends.size(), -1) <= 0) return;
      for (size_t from = 0; from < 2; ++from) {
        if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = recv(ends[from].fd, buffer.data(), buffer.size(), 0);
        if (got <= 0 || send(ends[1 - from].fd, buffer.data(), static_cast<size_t>(got), MSG_NOSIGNAL) != got) {
          shutdown(ends[1 - from].fd, SHUT_RDWR);
          return;
        }
      }
    }
  }
  void answerHttp(int client) {
    std::string request;
    std::array<char, 4096> buffer{};
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
      if (got <= 0) return;
      request.append(buffer.data(), static_cast<size_t>(got));
    }
    const size_t pathStart = request.find(' ') + 1;
    std::string path = request.substr(pathStart, request.find_first_of(" ?", pathStart) - pathStart);
    const size_t agentAt = request.find("\r\nUser-Agent: ");
    if (path == "/" && agentAt != std::string::npos) {
      const size_t from = agentAt + 14;
      const std::lock_guard lock(mutex);
      pageAgent = request.substr(from, request.find("\r\n", from) - from);
    }
    std::string status = "200 OK";
    std::string body;
    if (path == "/")
      body = pageOf(kStartColour,
                    "<a href=\"/picked\" style=\"display:block;width:100vw;height:100vh\"></a>");
    else if (path == "/picked")
      body = pageOf(kPickedColour, "");
    else
      status = "404 Not Found";
    const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    shutdown(client, SHUT_WR);
  }

  const int grpcPort;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::mutex mutex;
  std::vector<int> sockets;
  std::vector<std::thread> workers;
  std::string pageAgent;
};

class WindowAssetBrowserTest : public WindowAppTest {
 protected:
  static void SetUpTestSuite() {
    prepareEmbeddedBrowser();
    WindowAppTest::SetUpTestSuite();
  }
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("xcb")) << "no private X display";
    writeQuickSettings();
    {
      QSettings ini(pellornIniPath(), QSettings::IniFormat);
      ini.setValue("Preferences/ambrelServiceAddress", QString::fromStdString(front.target()));
    }
    // As start-up marks it on a machine without the service's certificate:
    // the page is the service's plain HTTP address.
    qApp->setProperty("ambrel_cert_exception_failed", true);
    // The embedded browser's context, made as start-up makes it.
    browserContext = startEmbeddedBrowser(
        makeBrowserConfig(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                          QCoreApplication::applicationDirPath(), CertificatePin{}, 0));
    acceptAgreements();
    ASSERT_TRUE(startApp());
    window = mainWindow();
    ASSERT_TRUE(window);
    // The program's client has reached the service once it listens for
    // the service's import requests.
    const QDeadlineTimer deadline(10000);
    while (service.imports.calls() == 0 && !deadline.hasExpired()) runFor(20);
    ASSERT_GT(service.imports.calls(), 0) << "the program never reached the service";
  }
  void TearDown() override {
    WindowAppTest::TearDown();
    browserContext.reset();
    qApp->setProperty("ambrel_cert_exception_failed", QVariant());
  }

  QDockWidget* assetDock() const {
    for (QDockWidget* dock : window->findChildren<QDockWidget*>())
      if (dock->windowTitle() == QStringLiteral("Morvo Ambrel Browser")) return dock;
    return nullptr;
  }
  // The mean colour of the screen over the middle of `widget`.
  static QRgb screenColourAt(const QWidget& widget) {
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, centre.x() - 20, centre.y() - 20, 40, 40).toImage();
    long red = 0, green = 0, blue = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb pixel = shot.pixel(x, y);
        red += qRed(pixel), green += qGreen(pixel), blue += qBlue(pixel);
      }
    const long count = std::max(1LL, static_cast<long long>(shot.width()) * shot.height());
    return qRgb(static_cast<int>(red / count), static_cast<int>(green / count), static_cast<int>(blue / count));
  }
  static bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 24;
  }
  // Waits, as a person looks, until the middle of `widget` shows `colour`.
  bool waitToSee(const QWidget& widget, QRgb colour) {
    const QDeadlineTimer deadline(kPageWaitMs);
    while (!deadline.hasExpired()) {
      if (widget.isVisible() && near(screenColourAt(widget), colour)) return true;
      runFor(50);
    }
    return false;
  }
  static std::string hexOf(QRgb colour) { return QColor(colour).name().toStdString(); }

  std::shared_ptr<void> browserContext;
  ambrel_test::FakeAmbrelService service;
  AssetServiceFront front{std::stoi(service.target().substr(service.target().rfind(':') + 1))};
};

TEST_F(WindowAssetBrowserTest, TheDockShowsTheServicesPageFollowsAClickedLinkAndKeepsItsPageWhenRenewed) {
  trigger("Ambrel", "Morvo Ambrel Browser");
  QDockWidget* dock = assetDock();
  ASSERT_TRUE(dock) << "the dock did not open while the service answers";
  ASSERT_TRUE(dock->widget());
  EXPECT_TRUE(waitToSee(*dock->widget(), kStartColour))
      << "the dock shows " << hexOf(screenColourAt(*dock->widget())) << ", not the service's page";
  EXPECT_NE(front.startPageAgent().find("QCefView_Morvo"), std::string::npos)
      << "the page was asked for by \"" << front.startPageAgent() << "\"";

  // A click in the page, as a person clicks: the page follows its link. On a
  // loaded machine the web view can drop a press while its compositor starts
  // again (a transient context failure), so, as a person would, the click is
  // repeated while the page has not moved on.
  const QPoint middle = dock->widget()->mapToGlobal(dock->widget()->rect().center());
  const QDeadlineTimer pageWait(kPageWaitMs);
  bool followed = false;
  while (!followed && !pageWait.hasExpired()) {
    QWidget* pageWidget = QApplication::widgetAt(middle);
    ASSERT_TRUE(pageWidget);
    clickOn(*pageWidget, pageWidget->mapFromGlobal(middle));
    const QDeadlineTimer clickWait(5000);
    while (!(followed = near(screenColourAt(*dock->widget()), kPickedColour)) && !clickWait.hasExpired()) runFor(50);
  }
  EXPECT_TRUE(followed) << "after the click the dock shows " << hexOf(screenColourAt(*dock->widget()));
  const QDeadlineTimer told(5000);
  while (!dock->widget()->property("current_url").toString().endsWith(QStringLiteral("/picked")) && !told.hasExpired())
    runFor(20);
  EXPECT_TRUE(dock->widget()->property("current_url").toString().endsWith(QStringLiteral("/picked")))
      << dock->widget()->property("current_url").toString().toStdString();

  // Undocked by a double-click on its title, hidden and shown from the
  // menu: a fresh view, on the page the old one had reached.
  QTest::mouseDClick(dock, Qt::LeftButton, Qt::NoModifier, QPoint(dock->width() / 2, 8));
  ASSERT_TRUE(QTest::qWaitFor([dock] { return dock->isFloating(); }, 5000)) << "the title's double-click";
  runFor(200);
  const QWidget* before = dock->widget();
  trigger("Ambrel", "Morvo Ambrel Browser");
  ASSERT_TRUE(QTest::qWaitFor([dock] { return !dock->isVisible(); }, 5000));
  EXPECT_NE(dock->widget(), before) << "a hidden floating dock gets a fresh view";
  trigger("Ambrel", "Morvo Ambrel Browser");
  ASSERT_TRUE(QTest::qWaitFor([dock] { return dock->isVisible(); }, 5000));
  EXPECT_TRUE(waitToSee(*dock->widget(), kPickedColour))
      << "the renewed view shows " << hexOf(screenColourAt(*dock->widget())) << ", not the page it had reached";
}

}  // namespace
