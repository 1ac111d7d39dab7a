/*
 * Fetches two JSON documents from one server and turns them into verdicts on GPU drivers and
 * signals about a newer release. Both requests go out through get() and come back to onFinished,
 * which tells them apart by address and has reportJsonError read and check the body. The drivers
 * document is stored, so checkDriver answers from memory and gives 4 until a usable one has
 * arrived. The version document is judged at once and not kept.
 */
#include "services/update_check_downloader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#include <cmath>

#include "kldx/render_log.h"

namespace {

// The documents are a few kilobytes; a larger answer is not one of them.
constexpr qint64 kMaxDocumentBytes = 1 << 20;
constexpr int kDownloadTimeoutMs = 30000;
// Marks a reply cut off for its size.
constexpr char kOversized[] = "oversized";

}  // namespace

bool isWebAddress(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Parts are compared from the left, and the first difference or wildcard decides. Parts missing
// from the pattern or the version count as 0.
int compareVersionPattern(const QString& pattern, const QVersionNumber& version) {
  QStringList parts = pattern.split(QLatin1Char('.'));
  while (parts.size() < 3) parts.append(QStringLiteral("0"));
  for (int i = 0; i < 3; ++i) {
    const QString& part = parts[i];
    const double s = version.segmentAt(i);
    const qsizetype x = part.indexOf(QLatin1Char('x'));
    // A leading x accepts whatever is left, so 551.x matches 551.0.1 without a look at its third
    // part.
    if (x == 0) return 1;
    if (x > 0) {
      // "12x" covers 120 to 129, "5xx" 500 to 599.
      const double scale = std::pow(10.0, static_cast<double>(part.size() - x));
      // For 55x, p is 55 and scale is 10, so the part must be at least 550 and below 560.
      const double p = part.left(x).toDouble();
      if (s < p * scale) return 2;
      if (s >= (p + 1) * scale) return 3;
      return 1;
    }
    const double v = part.toLongLong();
    if (s < v) return 2;
    if (s > v) return 3;
  }
  return 0;
}

bool versionInRange(const QString& text, const QVersionNumber& version) {
  const QStringList parts = text.split(QLatin1Char(':'));
  if (parts.size() == 1) return compareVersionPattern(parts[0], version) <= 1;
  if (parts.size() != 2) return false;
  // An exact match (0) at the high end is outside, a wildcard match (1) is inside: 530:535 stops
  // before 535, while 530:53x takes in 539.5.
  const int high = compareVersionPattern(parts[1], version);
  return compareVersionPattern(parts[0], version) != 2 && (high == 1 || high == 2);
}

int driverVerdict(const QJsonDocument& drivers, const QVersionNumber& program, const QString& key,
                  const QString& installed, QString* recommended, QString* latestChecked) {
  const QJsonValue ranges = drivers.object().value(QLatin1String("tirsel"));
  if (drivers.isNull() || !ranges.isArray()) return 4;
  // The entry of the highest minimum version not above the program's.
  QVersionNumber best(0, 0, 0);
  QJsonObject entry;
  for (const QJsonValue& range : ranges.toArray()) {
    const QJsonValue minimum = range.toObject().value(QLatin1String("minimum_version"));
    if (!minimum.isString()) continue;
    const QVersionNumber version = QVersionNumber::fromString(minimum.toString());
    // With program 2.6.1 and minimums 1.0.0, 2.6.0, 2.6.0 and 9.0.0, best moves to 1.0.0 and then
    // to 2.6.0; the second 2.6.0 is not higher, and 9.0.0 is above the program. The first of
    // equals wins, and the entries need no order.
    if (version > program || version <= best) continue;
    best = version;
    entry = range.toObject();
  }
  if (entry.isEmpty()) return 4;
  const QJsonArray vendors = entry.value(QLatin1String("for_vendor_and_os")).toArray();
  QJsonObject vendor;
  for (const QJsonValue& candidate : vendors) {
    if (candidate.toObject().value(QLatin1String("name")).toString() == key) {
      vendor = candidate.toObject();
      break;
    }
  }
  if (vendor.isEmpty()) return 4;
  // Set ahead of the checks, so that verdicts 1 and 2 also come with the recommended driver.
  if (recommended) *recommended = vendor.value(QLatin1String("recommended")).toString();
  const QVersionNumber driver = QVersionNumber::fromString(installed);
  if (driver < QVersionNumber::fromString(vendor.value(QLatin1String("minimum")).toString())) return 1;
  bool denied = false;
  for (const QJsonValue& value : vendor.value(QLatin1String("denylist")).toArray()) {
    const QString pattern = value.toString();
    const bool exact = !pattern.contains(QLatin1Char('x')) && !pattern.contains(QLatin1Char(':'));
    denied = denied || (exact ? QVersionNumber::fromString(pattern) == driver : versionInRange(pattern, driver));
  }
  if (denied) return 2;
  const QString latest = vendor.value(QLatin1String("latest_checked")).toString();
  if (latestChecked) *latestChecked = latest;
  // Without the test for an empty text, an absent latest_checked would parse to an empty version,
  // lower than any numbered driver, and the verdict would be 3.
  return !latest.isEmpty() && QVersionNumber::fromString(latest) < driver ? 3 : 0;
}

UpdateCheckDownloader::UpdateCheckDownloader(const QUrl& serverAddress, const QVersionNumber& programVersion)
    : network(this), server(serverAddress), program(programVersion) {
  connect(&network, &QNetworkAccessManager::finished, this, &UpdateCheckDownloader::onFinished);
}

void UpdateCheckDownloader::requestDrivers() { get(QStringLiteral("/pellorn/drivers.json")); }

void UpdateCheckDownloader::checkVersion() { get(QStringLiteral("/pellorn/version.json")); }

void UpdateCheckDownloader::get(const QString& document) {
  QUrl url = server;
  // Replaces any path that the server address carries.
  url.setPath(document);
  QNetworkRequest request(url);
  // A server that stops sending ends the request rather than holding it.
  request.setTransferTimeout(kDownloadTimeoutMs);
  QNetworkReply* reply = network.get(request);
  // The reply keeps its whole body in memory: a server sending more than a
  // document is cut off as it arrives, not after.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received <= kMaxDocumentBytes || reply->property(kOversized).toBool()) return;
    // Must be set before abort(), which finishes the reply: reportJsonError reads the mark to log
    // the size rather than a cancelled request.
    reply->setProperty(kOversized, true);
    reply->abort();
  });
}

std::pair<int, QString> UpdateCheckDownloader::checkDriver(const QString& key, const QString& version) const {
  QString recommended;
  const int result = driverVerdict(drivers, program, key, version, &recommended, nullptr);
  // Verdict 4 means that no vendor entry was found, so `recommended` is still empty.
  if (result == 4) return {driverCheckFailed(key, version), recommended};
  return {result, recommended};
}

int UpdateCheckDownloader::driverCheckFailed(const QString& key, const QString& version) const {
  const QByteArray contents = drivers.isNull() ? QByteArray("null") : drivers.toJson(QJsonDocument::Indented);
  kldx::logWarning("Failed driver check for %s %s with json contents: %s", key.toLatin1().constData(),
                   version.toLatin1().constData(), contents.constData());
  return 4;
}

void UpdateCheckDownloader::onFinished(QNetworkReply* reply) {
  const QString url = reply->request().url().toString();
  if (url.endsWith(QLatin1String("version.json"))) {
    parseVersionJson(*reply);
  } else if (url.endsWith(QLatin1String("drivers.json"))) {
    drivers = reportJsonError(*reply, QStringLiteral("drivers.json"));
    // Set after a failed download too, so that waiting for the answer ends. `drivers` is then
    // null, even if an earlier request had filled it.
    driversLoaded = true;
  }
  // The reply is still emitting its signal while this slot runs, so it must not be deleted on the
  // spot.
  reply->deleteLater();
}

QJsonDocument UpdateCheckDownloader::reportJsonError(QNetworkReply& reply, const QString& name) const {
  const bool cutOff = reply.property(kOversized).toBool();
  // A reply cut off by abort() carries an error as well; it is let through here to get the size
  // warning below.
  if (!cutOff && reply.error() != QNetworkReply::NoError && reply.error() != QNetworkReply::ContentNotFoundError) {
    kldx::logWarning("[Version check Error] %s", reply.errorString().toLatin1().constData());
    return {};
  }
  // One byte beyond the limit is enough to tell a body that is too large from one of exactly 1
  // MiB.
  const QByteArray body = cutOff ? QByteArray() : reply.read(kMaxDocumentBytes + 1);
  if (cutOff || body.size() > kMaxDocumentBytes) {
    kldx::logWarning("[Version check Error] %s is larger than %d bytes", name.toLatin1().constData(),
                     static_cast<int>(kMaxDocumentBytes));
    return {};
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    kldx::logWarning("[Version check Error] %s parse error at %d: %s", name.toLatin1().constData(), error.offset,
                     error.errorString().toLatin1().constData());
    return {};
  }
  return document;
}

void UpdateCheckDownloader::parseVersionJson(QNetworkReply& reply) {
  const QJsonDocument document = reportJsonError(reply, QStringLiteral("version.json"));
  // This and the two returns below emit nothing, so a listener hears only of documents that name a
  // release.
  if (document.isNull()) return;
  const QJsonObject checker = document.object().value(QLatin1String("VersionChecker")).toObject();
  if (checker.isEmpty()) return;
  const QString name = checker.value(QLatin1String("Name")).toString();
  const QString text = checker.value(QLatin1String("LastVersion")).toString();
  if (name.isEmpty() || text.isEmpty()) return;
  // The window offers the page for opening: only a web address is passed on.
  const QUrl page(checker.value(QLatin1String("DownloadURL")).toString());
  const QString url = isWebAddress(page) ? page.toString() : QString();
  const QVersionNumber version = QVersionNumber::fromString(text);
  // A LastVersion that does not start with a number parses to an empty version, which is not above
  // the program's and so counts as no update.
  if (version > program) {
    Q_EMIT updateAvailable(version, name, url);
  } else {
    Q_EMIT updateNotAvailable();
  }
  Q_EMIT versionChecked();
}
