/*
 * Builds the row along the bottom of the window once, in the constructor, and afterwards only
 * updates those widgets in place. Callers push values in through the show and set methods; of
 * these the strip itself stores just the device text, which `setRenderDevices` prepares and
 * `showRenderStats` puts on its label later. Clicks on the log button and the counters go the
 * other way, as signals that the strip does not act on itself. The banner's labels are created
 * here but get their texts through the accessors.
 */
#include "gui/panels/status/status_strip.h"

#include <QAction>
#include <QColor>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>

#include "gui/gui_resources.h"
#include "gui/panels/status/render_stats_texts.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/layout/progress_bar.h"
#include "gui/widgets/theme/separators.h"
#include "kldx/hub/core_settings.h"

namespace {

struct LiveLinkHostKind {
  int kind;
  const char* icon;
  const char* name;
};

// Searched by `kind`, not indexed: the numbers start at 1 and skip 3, so a position in the table
// is not a host's number.
constexpr std::array<LiveLinkHostKind, 9> kLiveLinkHostKinds{{
    {1, ":/res/icons/host_max_icon.svg", "3ds Max"},
    {2, ":/res/icons/host_maya_icon.svg", "Maya"},
    {4, ":/res/icons/host_sketchup_icon.svg", "SketchUp"},
    {5, ":/res/icons/host_rhino_icon.svg", "Rhino"},
    {6, ":/res/icons/host_revit_icon.svg", "Revit"},
    {7, ":/res/icons/host_cinema4d_icon.svg", "Cinema 4D"},
    {8, ":/res/icons/host_houdini_icon.svg", "Houdini"},
    {9, ":/res/icons/host_blender_icon.svg", "Blender"},
    {10, ":/res/icons/host_ue_icon.svg", "Unreal Engine"},
}};

// The widest value an indicator shows.
const QString kStatusWidestValue = QStringLiteral("999.99GB");

QLabel* tagLabel(QWidget* parent, const QString& styleSheet = {}) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("tag"));
  if (!styleSheet.isEmpty()) label->setStyleSheet(styleSheet);
  return label;
}

QWidget* tagWidget(QWidget* parent, int spacing) {
  auto* tag = new QWidget(parent);
  tag->setObjectName(QStringLiteral("tag"));
  auto* layout = new QHBoxLayout(tag);
  layout->setSpacing(spacing);
  layout->setContentsMargins(4, 0, 4, 0);
  return tag;
}

// `QColor::name()` gives the `#rrggbb` form, so a colour's transparency is dropped on the way into
// the sheet.
QString colourSheet(const QColor& colour) { return QStringLiteral("QLabel {color: %1;}").arg(colour.name()); }

QString placeholderColourSheet(const QWidget& widget) {
  return colourSheet(widget.palette().color(QPalette::PlaceholderText));
}

// A style sheet goes on only when it changes: one set again polishes the
// label again, at every refresh.
void showSheet(QLabel& label, const QString& sheet) {
  if (label.styleSheet() != sheet) label.setStyleSheet(sheet);
}

// Gigabytes in single precision, as the indicators show them.
float gigabytes(uint64_t bytes) { return static_cast<float>(bytes) / static_cast<float>(1ULL << 30); }

// A field width pads with spaces on the left: 9.5 in a width of 6 becomes two spaces and 9.50, as
// long as 999.99. The default of 0 adds no padding, which suits the tool tips.
QString twoDecimals(float value, int fieldWidth = 0) { return QStringLiteral("%1").arg(value, fieldWidth, 'f', 2); }

QPushButton* indicatorIcon(QWidget* parent, const char* icon, const char* toolTip) {
  auto* button = new QPushButton(QIcon(QString::fromLatin1(icon)), QString(), parent);
  button->setFixedSize(20, 20);
  // The button is only a picture that carries a tool tip; disabled, it takes no clicks.
  button->setEnabled(false);
  button->setToolTip(QString::fromLatin1(toolTip));
  return button;
}

QLabel* indicatorValue(QWidget* parent, int minimumWidth) {
  auto* label = new QLabel(parent);
  // The label follows its text's size but does not shrink below `minimumWidth`, so the indicators
  // beside it stay put while the value is no wider than that.
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  label->setMinimumWidth(minimumWidth);
  return label;
}

}  // namespace

// The hint counts the icon and the text alone, without the room a style adds around them. It is
// measured from the current text, so it grows with the number: going from 9 to 10 adds one digit's
// width.
QSize WarningCounterButton::sizeHint() const {
  return {iconSize().width() + fontMetrics().horizontalAdvance(text()), iconSize().height()};
}

StatusStrip::StatusStrip(QWidget* window) : QWidget(window) {
  // Comes before the first icon is made, as the icons below are named by `:/res` resource paths.
  initGuiResources();
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(2);
  layout->setContentsMargins(6, 0, 2, 0);
  layout->addSpacing(2);

  debugLog = new QAction(QIcon(QStringLiteral(":/res/icons/debug_log.svg")), QStringLiteral("Open Debug Log"), this);
  connect(debugLog, &QAction::triggered, this, &StatusStrip::debugLogRequested);
  auto* logButton = new QToolButton(this);
  logButton->setDefaultAction(debugLog);
  logButton->setIconSize(QSize(24, 24));
  logButton->setMaximumSize(18, 18);
  logButton->setStyleSheet(QStringLiteral("padding: 1px"));
  layout->addWidget(logButton);

  warnings = counterButton(":/res/icons/message_warning_icon.svg", "Click to see scene warnings", true);
  layout->addWidget(warnings);
  errors = counterButton(":/res/icons/message_alert_icon.svg", "Click to see scene errors", false);
  layout->addWidget(errors);

  layout->addWidget(new TirselVSeparator);

  // Measured once, with the strip's font at construction. The value indicators take it as their
  // minimum width and the progress bar takes twice as much.
  const int valueWidth = fontMetrics().horizontalAdvance(kStatusWidestValue);
  progress = new TirselProgressBar(makeDarkPalette().color(QPalette::Active, QPalette::Dark));
  progress->setTextVisible(true);
  progress->hide();
  progress->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  progress->setMinimumWidth(2 * valueWidth);
  progress->setRange(0, 1000);
  layout->addWidget(progress);

  bar = new QStatusBar(this);
  bar->setSizeGripEnabled(false);
  layout->addWidget(bar);
  // When a message clears, the progress bar goes too, but only if no load is under way. A reset
  // bar has a value below its minimum of 0 and a finished one stands at 1000; at 400, say, it
  // stays visible. The lambda reads `progress`, which therefore has to exist before this
  // connection can fire.
  connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) {
    if (message.isEmpty() && (progress->value() < 0 || progress->value() == progress->maximum())) progress->hide();
  });

  auto* indicators = new QWidget(bar);
  auto* row = new QHBoxLayout(indicators);
  row->setSpacing(2);
  row->setContentsMargins(8, 0, 8, 0);
  headset = tagWidget(indicators, 4);
  auto* headsetIcon = new QLabel(headset);
  headsetIcon->setFixedSize(16, 16);
  headsetIcon->setAlignment(Qt::AlignCenter);
  headsetIcon->setPixmap(QIcon(QStringLiteral(":/res/icons/VR_stereo_icon.svg")).pixmap(headsetIcon->size()));
  headset->layout()->addWidget(headsetIcon);
  headsetName = tagLabel(headset, placeholderColourSheet(*this));
  headset->layout()->addWidget(headsetName);
  headsetState = tagLabel(headset, QStringLiteral("QLabel { color: coral }"));
  headset->layout()->addWidget(headsetState);
  headset->hide();  // until a headset session runs
  row->addWidget(headset);

  hostLabel = new QLabel(indicators);
  hostLabel->setFixedSize(20, 20);
  hostLabel->setAlignment(Qt::AlignCenter);
  hostLabel->setToolTip(QStringLiteral("Live Link host application"));
  hostLabel->hide();
  row->addWidget(hostLabel);

  bannerTag = tagWidget(indicators, 0);
  bannerPrefix = tagLabel(bannerTag, QStringLiteral("QLabel { color: coral }"));
  bannerPrefix->setToolTip(
      QStringLiteral("Other applications are more responsive while Pellorn is rendering, but Pellorn may render "
                     "slightly slower."));
  bannerTag->layout()->addWidget(bannerPrefix);
  bannerState = tagLabel(bannerTag);
  bannerTag->layout()->addWidget(bannerState);
  resolution = tagLabel(bannerTag);
  bannerTag->layout()->addWidget(resolution);
  row->addWidget(bannerTag);

  row->addWidget(indicatorIcon(indicators, ":/res/icons/speed_icon.svg",
                               "Speed of the rendered frames per second.\nHover over the value to see additional info "
                               "for Render time,\nAccumulated samples and Last post-process in the last frame"));
  frameRate = indicatorValue(indicators, valueWidth);
  row->addWidget(frameRate);
  row->addWidget(indicatorIcon(indicators, ":/res/icons/memory_icon.svg",
                               "Current amount of video memory used for the scene.\nHover over the value to see "
                               "additional info for Primary device total memory\nand Primary device available memory."));
  memory = indicatorValue(indicators, valueWidth);
  row->addWidget(memory);
  row->addWidget(indicatorIcon(indicators, ":/res/icons/render_device_icon.svg", "Current render GPU device"));
  renderDevice = new QLabel(indicators);
  row->addWidget(renderDevice);
  // As a permanent widget the indicators sit at the right end and are not covered by temporary
  // messages.
  bar->addPermanentWidget(indicators, 0);
}

// The number lives in the action's text, and the button mirrors its default action. That lets
// `showCounts` update a counter through the action without touching the button's own text.
WarningCounterButton* StatusStrip::counterButton(const char* icon, const char* toolTip, bool withWarnings) {
  auto* action = new QAction(QIcon(QString::fromLatin1(icon)), QStringLiteral("0"), this);
  action->setToolTip(QString::fromLatin1(toolTip));
  connect(action, &QAction::triggered, this, [this, withWarnings] {
    // The request to open the log goes out before the filter, so directly connected receivers
    // handle them in that order. The warning counter asks for warnings and errors, the error
    // counter for errors alone.
    Q_EMIT debugLogRequested();
    Q_EMIT logFilterRequested(false, false, withWarnings, true);
  });
  auto* button = new WarningCounterButton(this);
  button->setDefaultAction(action);
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setMaximumHeight(18);
  button->setStyleSheet(QStringLiteral("padding: 1px"));
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(button, &QWidget::customContextMenuRequested, this, [this, button] {
    // The menu lives on the stack and `exec` blocks until it closes, so the menu and its "Clear"
    // action are gone when the lambda returns. The custom policy set above is what makes Qt emit
    // this signal on a right click.
    QMenu menu(button);
    connect(menu.addAction(QStringLiteral("Clear")), &QAction::triggered, this, &StatusStrip::clearCountersRequested);
    menu.exec(QCursor::pos());
  });
  return button;
}

void StatusStrip::showCounts(int numWarnings, int numErrors) {
  // Setting the action's text also changes the text on the button, from which `sizeHint` works out
  // the new width.
  warnings->defaultAction()->setText(QString::number(numWarnings));
  warnings->setVisible(numWarnings > 0);
  errors->defaultAction()->setText(QString::number(numErrors));
  errors->setVisible(numErrors > 0);
}

// A match returns from inside the loop, so the final `hide` is reached only by a kind that is not
// in the table, such as 0 or 3. Kind 2 with an empty description gets the tool tip "Live Link with
// Maya".
void StatusStrip::showLiveLinkHost(int kind, const QString& description) {
  for (const LiveLinkHostKind& host : kLiveLinkHostKinds) {
    if (host.kind != kind) continue;
    hostLabel->setPixmap(
        QIcon(QString::fromLatin1(host.icon)).pixmap(hostLabel->size(), QIcon::Normal, QIcon::Off));
    hostLabel->setToolTip(description.isEmpty()
                              ? QStringLiteral("Live Link with") + QLatin1Char(' ') + QString::fromLatin1(host.name)
                              : description);
    hostLabel->show();
    return;
  }
  hostLabel->hide();
}

// The `::` is needed: inside the class the plain name finds the accessor of the same name, which
// takes no arguments. The label itself changes only at the next `showRenderStats`.
void StatusStrip::setRenderDevices(const QStringList& names) { devicesText = ::renderDevicesText(names); }

// Meant to be called again and again: it rewrites the three indicators from one set of statistics.
// The comma in the device text stands for more than one kind, and the count replaces the text only
// from 3 devices up, so 2 different devices are still shown by name.
void StatusStrip::showRenderStats(const kldx::RenderStats& stats) {
  // Several devices of more than one kind show only their number; the
  // tool tip names them.
  renderDevice->setText(stats.deviceCount > 2 && devicesText.contains(QLatin1Char(','))
                            ? QString::number(stats.deviceCount)
                            : devicesText);
  // A balance needs at least two devices to compare. Both texts go into one `arg` call, so a
  // percent sign and digit inside a device name is not taken for a placeholder.
  if (stats.deviceCount > 1)
    renderDevice->setToolTip(QStringLiteral("%1\nDevice balance %2").arg(devicesText, deviceBalanceText(stats)));
  // The palette is read at each refresh, so a changed theme colour reaches the label, while an
  // unchanged one costs no restyling.
  showSheet(*renderDevice, placeholderColourSheet(*this));

  const float fps = stats.framesPerSecond;
  frameRate->setText(twoDecimals(fps, 6));
  memory->setText(twoDecimals(gigabytes(stats.gpuMemoryUsed), 6) + QStringLiteral("GB"));
  // A frame rate of 0 counts as 0.01 frames per second.
  const float frameMs = std::max(1000.0f / std::max(fps, 0.01f) - stats.postMilliseconds, 0.0f);
  // The render part is what post-processing leaves of the frame's time: 50 frames per second make
  // 20 ms, and with 4 ms of post the tool tip says 16.00+4.00 ms. It stops at 0 if post takes
  // longer than the whole frame.
  frameRate->setToolTip(
      QStringLiteral("Render time: %1 s\nSamples accumulated: %2\nLast render+post time: %3+%4 ms")
          .arg(twoDecimals(stats.renderSeconds), QString::number(stats.samples), twoDecimals(frameMs),
               twoDecimals(stats.postMilliseconds)));
  // What the budget leaves out of the total counts as used by other processes. With 24 GB in
  // total, a budget of 22 and 10 in use, 12 are available and 2 belong to others. The differences
  // are taken as floats and held at 0, so use above the budget gives 0.00 and not a wrapped byte
  // count.
  const float total = gigabytes(stats.primaryDeviceMemory);
  const float budget = gigabytes(stats.gpuMemoryBudget);
  memory->setToolTip(QStringLiteral("Primary device total memory: %1 GB\nPrimary device available memory: %2 GB\n"
                                    "Used by other processes: %3 GB")
                         .arg(twoDecimals(total), twoDecimals(std::max(budget - gigabytes(stats.gpuMemoryUsed), 0.0f)),
                              twoDecimals(std::max(total - budget, 0.0f))));
  showSheet(*frameRate, colourSheet(frameRateColour(fps)));
  showSheet(*memory, colourSheet(memoryColour(stats.gpuMemoryUsed, stats.primaryDeviceMemory)));
}

void StatusStrip::showHeadset(const QString& name, int sessionState) {
  headsetName->setText(name);
  headsetState->setText(headsetStateText(sessionState));
  headset->show();
}

void StatusStrip::hideHeadset() { headset->hide(); }

void StatusStrip::setLoadProgress(float fraction) {
  // `isHidden` asks for the bar's own hidden flag, not whether it can be seen, so a window that is
  // not on screen makes no difference. The bar is not hidden here when the load completes; the
  // `messageChanged` handler does that.
  if (progress->isHidden()) progress->show();
  // The bar would paint itself at once for each new value; it paints with
  // the window's next paint instead, which a load's progress paces.
  progress->setUpdatesEnabled(false);
  // With updates off, the immediate repaint inside `setValue` does nothing. Turning them on again
  // schedules an ordinary paint, so the new value is not lost.
  progress->setValue(loadProgressValue(fraction));
  progress->setUpdatesEnabled(true);
}
