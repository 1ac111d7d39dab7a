/*
 * Builds two dependent consent check boxes and binds them to the application's settings. Their
 * first state is read from the settings, and from then on each toggle writes straight back, so
 * there is no step that saves or discards. The personalized choice is available only while the
 * anonymized one is on. The dialog merely wraps this block and adds a button to close it.
 */
#include "gui/startup/telemetry_controls.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "gui/web_addresses.h"
#include "gui/widgets/theme/separators.h"
#include "props/app_props.h"

namespace {

QString telemetryText(const char* text) { return QCoreApplication::translate("TelemetryControls", text); }

// Adding at `rowCount()` opens a new row below the existing ones, so the order of the calls is the
// order on screen and rows already in the grid stay untouched.
void addTelemetryRow(QGridLayout* grid, QWidget* widget) { grid->addWidget(widget, grid->rowCount(), 0); }

void addTelemetrySeparator(QGridLayout* grid, QWidget* parent) {
  auto* line = new TirselHSeparator;
  line->setParent(parent);
  addTelemetryRow(grid, line);
}

// The label detects its text format by itself: the <br/> in the notes makes it rich text, so a
// translation should keep the tags.
QLabel* telemetryNote(const char* text, QWidget* parent) {
  auto* label = new QLabel(telemetryText(text), parent);
  label->setIndent(18);
  return label;
}

}  // namespace

void addTelemetryControls(QGridLayout* grid, AppProps* props) {
  QWidget* parent = grid->parentWidget();
  auto* heading = new QLabel(telemetryText("Usage statistics sharing"), parent);
  heading->setStyleSheet(QStringLiteral("font: bold 12px;"));
  addTelemetryRow(grid, heading);
  auto* about = new QLabel(
      telemetryText("The Improvement Program of Morvo Software GmbH (Morvo) helps improve<br/>the Product by tracking "
                    "general usage statistics and automatically collecting<br/>crash information.") +
          QStringLiteral(" <a href=\"%1\">").arg(QString::fromLatin1(web_address::kTelemetryDocs)) +
          telemetryText("Learn more...") + QStringLiteral("</a><br/><br/>") +
          telemetryText("You can choose to enable (and change your choice at any time):"),
      parent);
  about->setTextFormat(Qt::RichText);
  // Without this a click on the link would only emit a signal instead of opening the page.
  about->setOpenExternalLinks(true);
  addTelemetryRow(grid, about);
  addTelemetrySeparator(grid, parent);
  auto* anonymized = new QCheckBox(telemetryText("Anonymized Telemetry"), parent);
  // Both boxes get their first state before any signal is connected, so showing the block writes
  // nothing to the settings.
  anonymized->setChecked(props->telemetryEnabled());
  addTelemetryRow(grid, anonymized);
  addTelemetryRow(grid, telemetryNote("Includes the most used Product functionality and/or parameter values.<br/>The "
                                      "data is not personally identifiable and is not tied to the user's<br/>individual "
                                      "account.",
                                      parent));
  addTelemetrySeparator(grid, parent);
  auto* personalized = new QCheckBox(telemetryText("Personalized Telemetry"), parent);
  personalized->setChecked(props->personalizedTelemetryEnabled());
  personalized->setEnabled(anonymized->isChecked());
  addTelemetryRow(grid, personalized);
  addTelemetryRow(grid, telemetryNote("Same as anonymized telemetry, but contains personally identifiable<br/>"
                                      "information tied to an individual user's license to help Morvo tailor "
                                      "and<br/>optimize the Product for better personal use.",
                                      parent));
  addTelemetrySeparator(grid, parent);
  grid->setContentsMargins(20, 20, 20, 20);
  grid->setSpacing(8);

  // Switching the first off clears the second before the first setting.
  QObject::connect(anonymized, &QCheckBox::toggled, personalized, [personalized](bool checked) {
    // The click has to come before the box is disabled, since a disabled button ignores `click`.
    // With both on, unticking the first calls `setPersonalizedTelemetryEnabled(false)`, then
    // disables the second box, then calls `setTelemetryEnabled(false)`. Switching the first on
    // again only enables the second and does not tick it.
    if (!checked && personalized->isChecked()) personalized->click();
    personalized->setEnabled(checked);
  });
  // Qt runs slots in the order of their connection, so this one must stay after the handler above
  // for the personalized setting to be cleared first.
  QObject::connect(anonymized, &QCheckBox::toggled, props, &AppProps::setTelemetryEnabled);
  QObject::connect(personalized, &QCheckBox::toggled, props, &AppProps::setPersonalizedTelemetryEnabled);
}

void showTelemetryDialog(AppProps* props) {
  QDialog dialog;
  dialog.setWindowTitle(telemetryText("Morvo Telemetry"));
  // The grid is set on the dialog before the block is added, because the block takes its widgets'
  // parent from the grid.
  auto* grid = new QGridLayout(&dialog);
  addTelemetryControls(grid, props);
  auto* close = new QPushButton(telemetryText("Close"), &dialog);
  close->setObjectName(QStringLiteral("primaryButton"));
  grid->addWidget(close, grid->rowCount(), 0);
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
  // The result is ignored: however the dialog is closed, the choices have already been written.
  dialog.exec();
}
