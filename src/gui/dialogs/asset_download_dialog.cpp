/*
 * Builds one row per download up front, then refreshes those rows from the records passed to
 * updateProgress. Records and rows are matched by index, so a caller has to keep the order given
 * to the constructor. Each update refreshes failure marks and row bars, while new bytes reach the
 * received total, the rate and the overall bar only once 1000 ms have passed on elapsedMs. Until
 * the first update a starting line stands in place of the rows.
 */
#include "gui/dialogs/asset_download_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/layout/progress_bar.h"

namespace {

constexpr int64_t kRateUpdateMs = 1000;

}  // namespace

// Counts a megabyte as 1,000,000 bytes, not 1,048,576: 2,345,678 bytes give "2.35".
QString megabytes(uint64_t bytes) { return QString::number(double(bytes) / 1e6, 'f', 2); }

TirselAmbrelDownloadDialog::TirselAmbrelDownloadDialog(QWidget* parent,
                                                       const std::vector<AmbrelMissingPackage>& downloads)
    : TirselDarkDialog(parent) {
  timer.start();
  // updateProgress reads the time through this function, so another clock can take its place; the
  // restart at the end of an update resets only the built-in timer.
  elapsedMs = [this] { return timer.elapsed(); };
  setWindowTitle(QStringLiteral("Morvo Ambrel Downloads"));
  auto* column = new QVBoxLayout(this);
  startingLabel = new QLabel(tr("Starting %1 downloads...").arg(downloads.size()));
  column->addWidget(startingLabel);

  scrollArea = new QScrollArea;
  scrollArea->setWidgetResizable(true);
  scrollArea->hide();
  auto* rowsWidget = new QWidget;
  auto* grid = new QGridLayout(rowsWidget);
  const QPalette& palette = makeDarkPalette();
  const QColor dark = palette.color(QPalette::Dark);
  const QString barStyle = QStringLiteral("QProgressBar { background-color: rgb(%1,%2,%3); };")
                               .arg(dark.red())
                               .arg(dark.green())
                               .arg(dark.blue());
  for (const AmbrelMissingPackage& download : downloads) {
    Row row;
    row.name = new QLabel(download.name);
    row.name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.size = new QLabel(tr("%1 MB").arg(megabytes(download.size)));
    row.bar = new TirselProgressBar(palette.color(QPalette::Base));
    row.bar->setStyleSheet(barStyle);
    row.bar->setRange(0, 100);
    row.bar->setValue(0);
    const int at = static_cast<int>(rows.size());
    grid->addWidget(row.name, at, 0);
    grid->addWidget(row.size, at, 1);
    grid->addWidget(row.bar, at, 2);
    rows.push_back(row);
    totalSize += download.size;
  }
  scrollArea->setWidget(rowsWidget);
  column->addWidget(scrollArea);

  auto* summary = new QHBoxLayout;
  receivedLabel = new QLabel(QStringLiteral("0/%1 MB ").arg(megabytes(totalSize)));
  rateLabel = new QLabel(QStringLiteral("0.0 MB/s"));
  overallBar = new TirselProgressBar(Qt::black);
  overallBar->setRange(0, 100);
  overallBar->setValue(0);
  summary->addWidget(receivedLabel);
  summary->addWidget(rateLabel);
  summary->addWidget(overallBar);
  column->addLayout(summary);

  auto* cancel = new QPushButton(tr("Cancel"));
  cancel->setObjectName(QStringLiteral("secondaryButton"));
  cancel->setMaximumWidth(100);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  column->addWidget(cancel, 0, Qt::AlignRight);

  setMinimumSize(360, 160);
  // Allows 28 pixels per row up to 700, plus 130 for the rest: 10 downloads give a height of 410,
  // 25 or more give 830.
  resize(sizeHint().width(), std::min(28 * static_cast<int>(downloads.size()), 700) + 130);
}

void TirselAmbrelDownloadDialog::updateProgress(const std::vector<AmbrelMissingPackage>& downloads) {
  startingLabel->hide();
  scrollArea->show();
  const int64_t t = elapsedMs();
  // Summed afresh on each call, so a size that changed since the constructor ran counts with its
  // new value.
  totalSize = 0;
  uint64_t delta = 0;
  const size_t count = std::min(downloads.size(), rows.size());
  for (size_t i = 0; i < count; ++i) {
    const AmbrelMissingPackage& download = downloads[i];
    Row& row = rows[i];
    totalSize += download.size;
    if (!download.errorText.isEmpty()) {
      row.name->setStyleSheet(QStringLiteral("QLabel { color: red }"));
      row.name->setToolTip(download.errorText);
    }
    // Size 0 with nothing received gives 0/0: the NaN becomes 0 percent before the cast to int,
    // which would be undefined for it. Bytes received against size 0 give infinity, which clamps
    // to 100.
    const float share = float(download.downloaded) / float(download.size) * 100.0f;
    const int percent = static_cast<int>(std::isnan(share) ? 0.0f : std::clamp(share, 0.0f, 100.0f));
    if (percent != row.bar->value()) {
      row.size->setText(tr("%1 MB").arg(megabytes(download.size)));
      row.bar->setValue(percent);
    }
    if (t >= kRateUpdateMs) {
      // If a record's count drops, say from 500 to 200, the min makes the difference 0 where the
      // unsigned subtraction would wrap; 200 is then the new base.
      delta += download.downloaded - std::min(download.downloaded, row.lastSeenBytes);
      row.lastSeenBytes = download.downloaded;
    }
  }
  if (t < kRateUpdateMs) return;
  const uint64_t previous = received;
  received += delta;
  receivedLabel->setText(QStringLiteral("%1/%2 MB ").arg(megabytes(received), megabytes(totalSize)));
  // Bytes over milliseconds times 1000 is megabytes per second: 2,500,000 bytes in 1250 ms give
  // 2.00.
  rateLabel->setText(QStringLiteral("%1 MB/s").arg(double(received - previous) / (double(t) * 1000.0), 0, 'f', 2));
  if (totalSize > 0) overallBar->setValue(static_cast<int>(double(received) / (double(totalSize) * 0.01)));
  timer.restart();
}
