#pragma once
// The version and driver checks against the static configuration server:
// "version.json" names the newest release, "drivers.json" the accepted
// GPU drivers per program version, vendor and system. Everything runs on
// the GUI thread.

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include "app/startup/update_checking.h"

class QNetworkReply;

// An http or https address: the only kind the checks fetch from or offer.
bool isWebAddress(const QUrl& url);

// A driver version against a denylist pattern ("551.x", "55x"): 0 equal,
// 1 matched by a wildcard, 2 the version is lower, 3 higher. Only the first
// three parts are looked at.
int compareVersionPattern(const QString& pattern, const QVersionNumber& version);
// A pattern, or a range "low:high" that holds low and stops below high.
bool versionInRange(const QString& text, const QVersionNumber& version);

// The verdict of a drivers document on an installed driver for a program
// version: 0 accepted, 1 below the minimum, 2 denylisted, 3 newer than the
// newest tested, 4 no verdict (no document or no entry). `recommended` is
// set when a vendor entry was found, `latestChecked` when the driver passed
// the minimum and the denylist.
int driverVerdict(const QJsonDocument& drivers, const QVersionNumber& program, const QString& key,
                  const QString& installed, QString* recommended, QString* latestChecked);

class UpdateCheckDownloader final : public UpdateChecking {
  Q_OBJECT

 public:
  // `server` is the configuration server's address ("https://host:port");
  // `program` the version the documents are compared with.
  UpdateCheckDownloader(const QUrl& server, const QVersionNumber& program);

  // UpdateChecking: the download of "drivers.json", whose reply makes
  // driversReady(), and of "version.json".
  void requestDrivers() override;
  void checkVersion() override;
  bool driversReady() const override { return driversLoaded; }
  std::pair<int, QString> checkDriver(const QString& key, const QString& version) const override;

 private Q_SLOTS:
  void onFinished(QNetworkReply* reply);

 private:
  void get(const QString& document);
  // The reply's JSON; a null document, with a warning, for a failed
  // download (a missing document reads as its body) or a parse error.
  QJsonDocument reportJsonError(QNetworkReply& reply, const QString& name) const;
  // Logs the document a check could not use; answers 4.
  int driverCheckFailed(const QString& key, const QString& version) const;
  void parseVersionJson(QNetworkReply& reply);

  QNetworkAccessManager network;
  QUrl server;
  QVersionNumber program;
  QJsonDocument drivers;
  bool driversLoaded = false;
};
