/*
 * Builds one stacked page per table row, each an icon beside a coloured line of text. The
 * constructor makes them all up front and nothing here changes them later; showing another state
 * is just a change of the stack's current index. That ties the table's row order to the Page enum
 * in the header.
 */
#include "gui/widgets/layout/state_status_widget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

#include <array>

#include "gui/widgets/theme/accent_colors.h"
#include "gui/widgets/theme/dark_palette.h"

namespace {

struct StatusPage {
  const char* text;
  const char* icon;
  // An accent colour's index; negative for the palette's placeholder text.
  int accent;
};

// Row n becomes page n, so a new row needs its enumerator at the same position:
// modifiedCreateSubState is 5 and selects the sixth row. The macro only marks the texts for
// translation; the lookup happens in the constructor.
constexpr std::array<StatusPage, 7> kPages{{
    {QT_TRANSLATE_NOOP("TirselStateStatusWidget", "Using selected state."),
     ":res/icons/scene_state_status_info_icon.svg", -1},
    {QT_TRANSLATE_NOOP("TirselStateStatusWidget", "Updated sub-state."),
     ":res/icons/scene_state_status_refresh_icon.svg", 4},
    {QT_TRANSLATE_NOOP("TirselStateStatusWidget", "Created a new sub-state."),
     ":res/icons/scene_state_status_create_icon.svg", 4},
    {QT_TRANSLATE_NOOP("TirselStateStatusWidget", "Switched sub-state."),
     ":res/icons/scene_state_status_check_icon.svg", 4},
    {QT_TRANSLATE_NOOP("TirselStateStatusWidget", "Modified! Update or create sub-state."),
     ":/res/icons/message_warning_icon.svg", 5},
    {QT_TRANSLATE_NOOP("TirselStateStatusWidget", "Modified! Create new sub-state."),
     ":/res/icons/message_warning_icon.svg", 5},
    {QT_TRANSLATE_NOOP("TirselStateStatusWidget", "Modified! Update or create new state."),
     ":/res/icons/message_warning_icon.svg", 5},
}};

// The negative case has to come first, as it isn't an index into the accent palette.
QColor pageColor(int accent) {
  if (accent < 0) return makeDarkPalette().color(QPalette::PlaceholderText);
  return TirselColors::accentColor(TirselColors::accentPalette(), accent);
}

}  // namespace

TirselStateStatusWidget::TirselStateStatusWidget() {
  for (const StatusPage& entry : kPages) {
    auto* page = new QWidget;
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(QIcon(QString::fromLatin1(entry.icon)).pixmap(QSize(20, 20)));
    icon->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto* text = new QLabel(tr(entry.text));
    text->setObjectName(QStringLiteral("stateStatusMessage"));
    // name() gives #rrggbb, so an alpha in the colour is dropped, and the text keeps the colour it
    // got at construction.
    text->setStyleSheet(QStringLiteral("color: ") + pageColor(entry.accent).name());
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    row->addWidget(icon);
    row->addWidget(text);
    addWidget(page);
  }
}
