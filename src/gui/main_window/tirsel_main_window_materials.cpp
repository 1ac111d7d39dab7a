// The material browser of the Materials page in its "Material lister" box,
// over the application's materials, and the top bar's home button.

#include <algorithm>
#include <cstddef>

#include <QGridLayout>
#include <QGroupBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/widgets/layout/group_box.h"
#include "gui/browsers/material_browser.h"
#include "gui/main_window/main_window_texts.h"
#include "gui/panels/side_pages.h"
#include "gui/widgets/layout/tab.h"
#include "gui/main_window/tirsel_main_window.h"
#include "gui/main_window/window_host.h"

namespace {

// The import parts of the browser's import button: materials only.
constexpr int kImportMaterialParts = 4;
// The recent preview scenes of the thumbnails, "RecentMtlThumbnailKlscene".
constexpr size_t kRecentThumbnailSceneList = 4;
// The recent environment images, "RecentEnvs".
constexpr size_t kRecentThumbnailEnvironmentList = 2;

}  // namespace

void TirselMainWindow::connectMaterialBrowser() {
  MaterialBrowsing* browsing = host.materialBrowsing();
  QWidget* page = panelParts.materialsPage;
  if (browsing == nullptr || page == nullptr) return;
  auto* box = new TirselGroupBox(windowText("Material lister"), sidePageTab(*page).firstPageLayout()->parentWidget());
  box->setObjectName(QStringLiteral("materialLister"));
  auto* inside = new TirselGroupBoxLayout(box);
  materials = new TirselMaterialBrowserWidget(*browsing, box);
  materials->setRecentPreviewScenes(recentLists[kRecentThumbnailSceneList]);
  materials->setRecentEnvironments(recentLists[kRecentThumbnailEnvironmentList]);
  inside->addWidget(materials);
  // The box takes the page's height below the sub-state editor and the
  // clay mode area.
  QGridLayout* grid = sidePageTab(*page).firstPageLayout();
  const int row = grid->rowCount();
  for (int r = 0; r < row; ++r) grid->setRowStretch(r, 0);
  grid->addWidget(box, row, 0, 1, std::max(1, grid->columnCount()));
  grid->setRowStretch(row, 1);
  connect(materials, &TirselMaterialBrowserWidget::importRequested, this,
          [this] { onFileImport(&kImportMaterialParts); });
}

void TirselMainWindow::connectHomeButton() {
  if (panelParts.homeButton != nullptr)
    connect(panelParts.homeButton, &QToolButton::clicked, this, [this] {
      // The start screen opens other scenes: unsaved changes are offered
      // for saving first, and a cancel stays here.
      if (askToSaveChanges()) host.showHomeWindow();
    });
}

void TirselMainWindow::refreshMaterialBrowser() {
  if (materials != nullptr) materials->refill();
}

bool TirselMainWindow::renderNextThumbnail() { return materials != nullptr && materials->renderNextThumbnail(); }
