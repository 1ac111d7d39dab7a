#pragma once
// The progress of a batch of asset-library package downloads: a row per
// package with its size and bar (red with the reason when it failed), and
// the megabytes received, the rate and an overall bar, refreshed at most
// once a second.

#include <QElapsedTimer>

#include <functional>
#include <vector>

#include "app/imports/asset_library_client.h"
#include "gui/widgets/windows/dark_dialog.h"

class QLabel;
class QScrollArea;
class TirselProgressBar;

class TirselAmbrelDownloadDialog : public TirselDarkDialog {
  Q_OBJECT
 public:
  TirselAmbrelDownloadDialog(QWidget* parent, const std::vector<AmbrelMissingPackage>& downloads);

  // `downloads`: the records the dialog was made for, as the client keeps
  // them up to date.
  void updateProgress(const std::vector<AmbrelMissingPackage>& downloads);

  struct Row {
    QLabel* name = nullptr;
    QLabel* size = nullptr;
    TirselProgressBar* bar = nullptr;
    uint64_t lastSeenBytes = 0;
  };
  std::vector<Row> rows;
  QLabel* startingLabel = nullptr;
  QScrollArea* scrollArea = nullptr;
  QLabel* receivedLabel = nullptr;
  QLabel* rateLabel = nullptr;
  TirselProgressBar* overallBar = nullptr;
  // Milliseconds since the last rate update (a test's clock when set).
  std::function<int64_t()> elapsedMs;

 private:
  QElapsedTimer timer;
  uint64_t totalSize = 0;
  uint64_t received = 0;
};

// Bytes as megabytes with two decimals.
QString megabytes(uint64_t bytes);
