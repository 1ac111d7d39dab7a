/*
 * Shows the command shortcuts in one table per tab and lets the user edit, delete or reset them.
 * The constructor builds the tables and fills them from the host's bindings; later changes go
 * through setBinding or resetAll, and updateTables(true) then rewrites the texts in place. Editing
 * starts in modifyCommandShortcut, which creates a ShortcutCapturerDialog that grabs the input and
 * passes each key press to capturePress. That method decides whether the key is bound, and the
 * capturer ends on a key release or once a message has answered the press. A binding of 0 means no
 * shortcut.
 */
#include "gui/dialogs/key_shortcut_dialog.h"
#include "gui/dialogs/message_box.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <variant>
#include <vector>

#include "gui/widgets/values/combo_box.h"
#include "gui/widgets/theme/dark_palette.h"
#include "gui/widgets/layout/group_box.h"
#include "gui/widgets/layout/tab.h"
#include "gui/main_window/window_host.h"

namespace {

// Translates at the time of the call, which lets the static tab table keep plain source texts and
// still appear in the current language.
QString dialogText(const char* text) { return QCoreApplication::translate("TirselKeyShortcutDialog", text); }

// A command whose title and binding are looked up by id when the table is filled. With editable
// false the row is shown but can be neither changed nor given a menu.
struct CommandRow {
  int id;
  bool editable = true;
};
// A row without a command behind it, for keys that cannot be changed here. The caption is
// translated; the text is too only when translateText is set, so "F1..F12" stays as written.
struct FixedRow {
  const char* caption;
  const char* text;
  bool translateText = false;
};
using Row = std::variant<CommandRow, FixedRow>;

struct ShortcutTab {
  const char* icon;
  const char* title;
  std::vector<Row> rows;
};

// The position in this array is the tab's position and also its index in tables, so the two have
// to stay in step. Within a tab the rows appear in the order listed, which need not follow the
// ids.
const std::array<ShortcutTab, 8>& shortcutTabs() {
  static const std::array<ShortcutTab, 8> tabs{{
      {":/res/icons/preferences_icon.svg",
       "General shortcuts",
       {CommandRow{8}, CommandRow{9}, CommandRow{10}, CommandRow{11}, CommandRow{13}, CommandRow{16}}},
      {":/res/icons/navigation_icon.svg",
       "Navigation shortcuts",
       {CommandRow{3, false}, CommandRow{4, false}, CommandRow{5, false}, CommandRow{7}, CommandRow{17},
        CommandRow{38}, CommandRow{39}, CommandRow{40}, CommandRow{41}, CommandRow{42}, CommandRow{43},
        CommandRow{44}, CommandRow{45, false}, CommandRow{46}, CommandRow{47}, CommandRow{48}, CommandRow{49}}},
      {":/res/icons/camera_settings.svg",
       "Camera shortcuts",
       {CommandRow{1}, CommandRow{2}, CommandRow{6, false}, CommandRow{21}, CommandRow{32}, CommandRow{33},
        CommandRow{50}, CommandRow{51}, CommandRow{52}, CommandRow{53}, CommandRow{54}, CommandRow{55},
        FixedRow{"Load Camera (by list index)", "F1..F12"}}},
      {":/res/icons/tools_icon.svg",
       "Tools shortcuts",
       {CommandRow{18}, CommandRow{19}, CommandRow{23}, CommandRow{24}, CommandRow{25}, CommandRow{26},
        CommandRow{27}, CommandRow{29}, CommandRow{28}, CommandRow{30}, CommandRow{31}, CommandRow{35},
        CommandRow{36}, CommandRow{37}}},
      {":/res/icons/select.svg",
       "Selection shortcuts",
       {CommandRow{14}, CommandRow{15}, CommandRow{20}, FixedRow{"Save Selection", "Ctrl+0..9"},
        FixedRow{"Restore Selection", "0..9"}}},
      {":/res/icons/filter_view_icon.svg", "Viewport filter shortcuts", {CommandRow{56}}},
      {":/res/icons/animation_editor.svg",
       "Animation editor shortcuts",
       {CommandRow{12}, CommandRow{34}, FixedRow{"Scroll through the timeline", "Mouse wheel"},
        FixedRow{"Zoom in/out of the timeline", "Alt+Mouse wheel"}}},
      {":/res/icons/camera_stereo_spherical_icon.svg",
       "Virtual Reality shortcuts",
       {FixedRow{"Move Forward", "[L] Thumbstick - UP", true}, FixedRow{"Move Backward", "[L] Thumbstick - DOWN", true},
        FixedRow{"Move Left", "[L] Thumbstick - LEFT", true}, FixedRow{"Move Right", "[L] Thumbstick - RIGHT", true},
        FixedRow{"Move Up", "[R] Thumbstick - UP", true}, FixedRow{"Move Down", "[R] Thumbstick - DOWN", true},
        FixedRow{"Rotate Left", "[R] Thumbstick - LEFT", true},
        FixedRow{"Rotate Right", "[R] Thumbstick - RIGHT", true}}},
  }};
  return tabs;
}

// The tables are filled in this order of their tabs.
constexpr std::array<size_t, 8> kFillOrder{0, 1, 2, 3, 4, 6, 5, 7};

// Both ranges include their ends. capturePress lets a command of one range share a key with a
// command of the other, so a new id placed inside a range gains that exemption.
constexpr int kFirstTool = 23, kLastTool = 29, kFirstCameraMove = 38, kLastCameraMove = 49;
// An entry in the default table with this value tells Reset to leave the current binding as it is,
// unlike 0, which would clear it.
constexpr int kNoReset = -2;

bool isTool(int id) { return id >= kFirstTool && id <= kLastTool; }
bool isCameraMove(int id) { return id >= kFirstCameraMove && id <= kLastCameraMove; }

// Gives 0 for a null item and for the cells of fixed rows, which carry no id; the conflict search
// counts command ids from 1.
int commandIdOf(const QTableWidgetItem* item) { return item ? item->data(Qt::UserRole).toInt() : 0; }

}  // namespace

// Bindings can also hold the mouse button codes 1, 2 and 4. QKeySequence turns these into
// unprintable characters with the same codes, which are replaced by names here: a value of 2 reads
// "RMB".
QString shortcutText(int value) {
  if (value == 0) return {};
  QString text = QKeySequence(value).toString(QKeySequence::NativeText);
  text.replace(QChar(1), QStringLiteral("LMB"));
  text.replace(QChar(2), QStringLiteral("RMB"));
  text.replace(QChar(4), QStringLiteral("MidMB"));
  return text;
}

TirselKeyShortcutDialog::TirselKeyShortcutDialog(QWidget* parent, SettingsDialogsHost& app_,
                                                 SettingsDialogsWindow& window_, int navigationPreset)
    : TirselDarkDialog(parent), app(app_), window(window_) {
  setWindowTitle(dialogText("Mouse and Key Shortcuts"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(8);
  auto* description = new QLabel(
      dialogText("<b>[M]</b> in front of the command name means that the command is performed by moving the mouse "
                 "in addition to its shortcut.<br><br><b>[RMB]</b> in front of the command name means that the "
                 "command is performed by holding the right mouse button in addition to its shortcut."),
      this);
  description->setObjectName(QStringLiteral("descriptionText"));
  description->setWordWrap(true);
  grid->addWidget(description, 1, 0, 1, 2);
  auto* group = new QGroupBox(dialogText("Key shortcuts"), this);
  auto* groupGrid = new TirselGroupBoxLayout(group);
  groupGrid->setContentsMargins(10, 35, 10, 10);
  groupGrid->addWidget(new QLabel(dialogText("Navigation Preset: "), group), 2, 0);
  navigationPresetCombo = new TirselComboBox(group);
  navigationPresetCombo->addItem(QIcon(QStringLiteral(":/res/icons/host_max_icon.svg")), dialogText("3ds Max"), 0);
  navigationPresetCombo->addItem(QIcon(QStringLiteral(":/res/icons/host_maya_icon.svg")), dialogText("Maya"), 1);
  navigationPresetCombo->addItem(QIcon(QStringLiteral(":/res/icons/host_sketchup_icon.svg")), dialogText("SketchUp"),
                                 2);
  groupGrid->addWidget(navigationPresetCombo, 2, 1);
  auto* tabWidget = new QTabWidget(group);
  tabWidget->setStyleSheet(QStringLiteral("QTabBar::tab { background-color: none; max-width: 16px; padding: 5px;} "));
  groupGrid->addWidget(tabWidget, 3, 0, 1, 2);
  grid->addWidget(group, 2, 0, 1, 2);
  resetAllButton = new QPushButton(dialogText("Reset all to Default"), this);
  resetAllButton->setObjectName(QStringLiteral("secondaryButton"));
  okButton = new QPushButton(dialogText("OK"), this);
  okButton->setObjectName(QStringLiteral("primaryButton"));
  okButton->setDefault(true);
  grid->addWidget(resetAllButton, 4, 0);
  grid->addWidget(okButton, 4, 1);
  // OK only hides the dialog. There is nothing left to save, since each change has been applied as
  // it was made.
  connect(okButton, &QPushButton::clicked, this, &QWidget::hide);
  connect(resetAllButton, &QPushButton::clicked, this, &TirselKeyShortcutDialog::resetAll);

  // Connected after the items are added, because the first item added to an empty combo box
  // changes its index and would be reported as a choice by the user. The index passed on equals
  // the item's data, 0 to 2, so the items have to stay in this order.
  connect(navigationPresetCombo, &QComboBox::currentIndexChanged, this,
          [this](int index) { app.onNavigationPresetChanged(index); });
  showNavigationPreset(navigationPreset);

  const QString pageStyle =
      QStringLiteral("background-color: %1; padding: 0;").arg(makeDarkPalette().color(QPalette::Button).name());
  for (size_t i = 0; i < tables.size(); ++i) {
    auto* table = new QTableWidget(0, 2);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table] {
      if (QMenu* menu = rowMenu(table)) {
        menu->exec(QCursor::pos());
        menu->clear();
        // The menu is a child of the dialog, so without this each right click would leave one more
        // menu alive until the dialog goes.
        menu->deleteLater();
      }
    });
    connect(table, &QTableWidget::itemClicked, this, &TirselKeyShortcutDialog::modifyCommandShortcut);
    table->setAlternatingRowColors(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalHeaderItem(0, new QTableWidgetItem(dialogText("Command")));
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(dialogText("Shortcut")));
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionsClickable(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Without tracking, itemEntered would come only while a mouse button is held, and the row
    // under the pointer would not be highlighted.
    table->setMouseTracking(true);
    connect(table, &QTableWidget::itemEntered, this, [table](QTableWidgetItem* item) {
      // Clearing and selecting again would otherwise send selection signals on every move between
      // cells.
      const QSignalBlocker quiet(table);
      table->clearSelection();
      table->selectRow(item->row());
    });
    tables[i] = table;

    const ShortcutTab& tab = shortcutTabs()[i];
    auto* page = new TirselTab(false);
    page->setStyleSheet(pageStyle);
    QGridLayout* pageGrid = page->firstPageLayout();
    auto* title = new QLabel(dialogText(tab.title), page);
    title->setObjectName(QStringLiteral("tabLabel"));
    pageGrid->addWidget(title, 0, 0);
    pageGrid->addWidget(table, 1, 0);
    const int index = tabWidget->addTab(page, QIcon(QLatin1String(tab.icon)), dialogText(""));
    tabWidget->setTabToolTip(index, dialogText(tab.title));
  }
  // The first fill has to create the rows: a refresh only writes to command cells that exist.
  updateTables(false);
  setMinimumSize(300, 300);
  resize(380, 500);
}

// An id that is not in shortcutCommands() gives an empty string, which addCommandRow takes as a
// sign to leave the row out.
QString TirselKeyShortcutDialog::commandName(int id) const {
  for (const ShortcutCommand& command : shortcutCommands())
    if (command.id == id) return dialogText(command.title);
  return {};
}

void TirselKeyShortcutDialog::showNavigationPreset(int preset) {
  // Showing a preset must not reach the host as a change made by the user. A preset without an
  // item gives index -1, which leaves the combo box empty.
  const QSignalBlocker quiet(navigationPresetCombo);
  navigationPresetCombo->setCurrentIndex(navigationPresetCombo->findData(preset));
}

// Walks the same rows in the same order on a fill and on a refresh, so the counter leads each
// command back to its own table row. It restarts at 0 for each table.
void TirselKeyShortcutDialog::updateTables(bool refresh) {
  for (const size_t tabIndex : kFillOrder) {
    QTableWidget* table = tables[tabIndex];
    int counter = 0;
    for (const Row& row : shortcutTabs()[tabIndex].rows) {
      if (const auto* command = std::get_if<CommandRow>(&row)) {
        addCommandRow(command->id, counter, table, refresh, command->editable);
      } else {
        const auto& fixed = std::get<FixedRow>(row);
        addFixedRow(dialogText(fixed.caption),
                    fixed.translateText ? dialogText(fixed.text) : QLatin1String(fixed.text), counter, table);
      }
    }
    table->resizeRowsToContents();
  }
}

void TirselKeyShortcutDialog::addCommandRow(int id, int& counter, QTableWidget* table, bool refresh, bool editable) {
  const QString caption = commandName(id);
  // Returns before the counter moves, so an unknown command leaves no gap; a refresh skips it in
  // the same way and the rows below still match.
  if (caption.isEmpty()) return;
  const QString text = shortcutText(app.shortcutBindings()[static_cast<size_t>(id)]);
  if (refresh) {
    // Changes the existing item and does not replace it, so item pointers held by an open row menu
    // stay valid. This also overwrites the prompt that a capture left in the cell.
    if (QTableWidgetItem* item = table->item(counter, 1)) item->setText(text);
  } else {
    table->setRowCount(counter + 1);
    for (int column = 0; column < 2; ++column) {
      auto* item = new QTableWidgetItem(column == 0 ? caption : text);
      // Both cells carry the id, so it can be read from whichever one is at hand.
      item->setData(Qt::UserRole, id);
      // Having no flags at all is the mark of a fixed row that modifyCommandShortcut and rowMenu
      // test for.
      if (!editable) item->setFlags(Qt::NoItemFlags);
      table->setItem(counter, column, item);
    }
  }
  ++counter;
}

void TirselKeyShortcutDialog::addFixedRow(const QString& caption, const QString& text, int& counter,
                                          QTableWidget* table) {
  // Grows the table on the first fill only; on a refresh the row is there already and setItem
  // deletes the old cell as it puts in the new one.
  if (table->rowCount() <= counter) table->setRowCount(counter + 1);
  for (int column = 0; column < 2; ++column) {
    auto* item = new QTableWidgetItem(column == 0 ? caption : text);
    item->setFlags(Qt::NoItemFlags);
    table->setItem(counter, column, item);
  }
  ++counter;
}

// Changes the stored binding and hands it to the window as well, so the two do not drift apart.
// The id indexes the bindings unchecked; a value of 0 removes the shortcut. Conflicts are the
// caller's concern.
void TirselKeyShortcutDialog::setBinding(int id, int value) {
  app.shortcutBindings()[static_cast<size_t>(id)] = value;
  window.applyShortcut(id, value);
}

void TirselKeyShortcutDialog::modifyCommandShortcut(QTableWidgetItem* shortcut) {
  if (!shortcut) return;
  QTableWidget* table = shortcut->tableWidget();
  // A click on the command's name does not start a capture; only the shortcut cell does.
  if (shortcut->column() == 0) {
    shortcut->setSelected(false);
    return;
  }
  if (shortcut->flags() == Qt::NoItemFlags) return;
  shortcut->setData(Qt::EditRole, QStringLiteral("Press ESC to Cancel..."));
  if (QTableWidgetItem* command = table->item(shortcut->row(), 0)) command->setSelected(true);
  table->repaint();
  // No pointer is kept: the capturer deletes itself in endCapture, and as a child of this dialog
  // it goes with it if the dialog is destroyed first.
  auto* capture = new ShortcutCapturerDialog(this, commandIdOf(shortcut));
  capture->grabKeyboard();
  capture->grabMouse();
}

// Returns true when the press has been answered with a refusal or a conflict question and the
// capture should end at once. False leaves the capture running until a key is released, both after
// a successful binding and for ignored keys. Escape therefore cancels by being ignored, and
// pressing Ctrl alone waits for the key that follows.
bool TirselKeyShortcutDialog::capturePress(int commandId, int key, Qt::KeyboardModifiers modifiers,
                                           QWidget* boxParent) {
  // A keypad digit arrives with KeypadModifier, so it does not count as plain and can be bound,
  // while the same digit on the main row cannot.
  const bool plain = modifiers == Qt::NoModifier;
  // Plain F1 to F12 load cameras, plain and Ctrl digits keep selections.
  if ((key >= Qt::Key_F1 && key <= Qt::Key_F12 && plain) ||
      (key >= Qt::Key_0 && key <= Qt::Key_9 && (plain || modifiers == Qt::ControlModifier)) ||
      key == Qt::Key_Escape || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt)
    return false;
  // Qt keeps modifiers in bits above the key code, so one int holds both: Ctrl (0x04000000) with K
  // (0x4B) gives 0x0400004B.
  const int combination = key | static_cast<int>(modifiers.toInt());
  const ShortcutBindings& bindings = app.shortcutBindings();
  int conflict = 0;
  // Stops at the lowest id that holds the combination. This may be the command being edited, which
  // is no conflict and just gets the same value again.
  for (int id = 1; id < kShortcutSlots && conflict == 0; ++id) {
    // The tools and the camera moves work at different times.
    const bool exempt = (isTool(id) && isCameraMove(commandId)) || (isCameraMove(id) && isTool(commandId));
    if (!exempt && bindings[static_cast<size_t>(id)] == combination) conflict = id;
  }
  // Tested before the conflict question, so a camera move with Ctrl is refused without asking
  // about reassignment. The keypad modifier is masked out because it tells where a key sits, not
  // that a second one is held.
  if (isCameraMove(commandId) && (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) {
    const QString refusal = QStringLiteral("Modifiers (Ctrl, Alt, Shift, etc..) are not allowed for camera movement!");
    if (!TirselMessageBox::printedInConsole(TirselMessageBox::Warning, refusal))
      window.messageBoxes().show(QMessageBox::Warning, boxParent, QStringLiteral("Not allowed!"), refusal,
                                 QMessageBox::Ok);
    return true;
  }
  if (conflict != 0 && conflict != commandId) {
    const QString text = QStringLiteral("The shortcut \"") + QKeySequence(combination).toString(QKeySequence::NativeText) +
                         QStringLiteral("\" is already assigned to \"") + commandName(conflict) +
                         QStringLiteral("\".\nWould you like to reassign it to \"") + commandName(commandId) +
                         QStringLiteral("\"?");
    if (window.messageBoxes().show(QMessageBox::Question, boxParent, QStringLiteral("Shortcut conflict!"), text,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      // The old owner is cleared first, so at no point do both commands hold the combination.
      // Answering No changes neither.
      setBinding(conflict, 0);
      setBinding(commandId, combination);
    }
    // The key may have been released while the box was open, where the capturer does not hear it,
    // so waiting for that release could leave the input grabbed.
    return true;
  }
  setBinding(commandId, combination);
  return false;
}

// Returns null, and so no menu, when there is no current cell or the row is fixed. From a
// command's name it moves to the shortcut cell beside it, since modifyCommandShortcut ignores
// column 0. The caller runs the menu and disposes of it.
QMenu* TirselKeyShortcutDialog::rowMenu(QTableWidget* table) {
  QTableWidgetItem* current = table->currentItem();
  if (!current || current->flags() == Qt::NoItemFlags) return nullptr;
  QTableWidgetItem* shortcut = current->column() == 0 ? table->item(current->row(), 1) : current;
  if (!shortcut) return nullptr;
  const int id = commandIdOf(shortcut);
  auto* menu = new QMenu(this);
  connect(menu->addAction(QIcon(QStringLiteral(":/res/icons/edit_icon.svg")), dialogText("Edit")),
          &QAction::triggered, this, [this, shortcut] { modifyCommandShortcut(shortcut); });
  connect(menu->addAction(QIcon(QStringLiteral(":/res/icons/trash_icon.svg")), dialogText("Delete")),
          &QAction::triggered, this, [this, id] {
            setBinding(id, 0);
            updateTables(true);
          });
  connect(menu->addAction(QIcon(QStringLiteral(":/res/icons/update_icon.svg")), dialogText("Reset")),
          &QAction::triggered, this, [this, id] {
            const int fallback = app.defaultShortcutTable()[static_cast<size_t>(id)];
            // A default of kNoReset is a marker and must not be stored as a binding.
            if (fallback != kNoReset) setBinding(id, fallback);
            updateTables(true);
          });
  return menu;
}

void TirselKeyShortcutDialog::resetAll() {
  if (window.messageBoxes().show(QMessageBox::Question, this, QStringLiteral("Reset all to Default!"),
                                 QStringLiteral("Are you sure you want to reset ALL shortcuts to Default?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  app.resetShortcutsToDefault();
  updateTables(true);
}

ShortcutCapturerDialog::ShortcutCapturerDialog(TirselKeyShortcutDialog* parent, int commandId_)
    : QDialog(parent), commandId(commandId_), shortcuts(parent) {}

// Covers a capturer destroyed in the middle of a capture, for example with its parent; the grabs
// would otherwise outlast their purpose. Releasing twice does no harm.
ShortcutCapturerDialog::~ShortcutCapturerDialog() {
  releaseKeyboard();
  releaseMouse();
}

void ShortcutCapturerDialog::keyPressEvent(QKeyEvent* event) {
  // After endCapture the object lives on until the event loop deletes it, and a late key press
  // must not change a binding.
  if (ended) return;
  // A Cyrillic letter such as 0x0424 falls in the replaced range below. Escape (0x01000000) and F1
  // (0x01000030) lie between the two ranges and keep Qt's codes, which capturePress compares with.
  int key = event->key();
  // Characters outside Latin-1 and the keys Qt has no code of its own for
  // take the platform's key code, which no keyboard layout changes.
  if ((key >= 255 && key <= 0xFFFFFF) || key >= 0x01000061) key = static_cast<int>(event->nativeVirtualKey());
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  // A box the press may show needs the keys: the grab is released around
  // it.
  releaseKeyboard();
  releaseMouse();
  // A box the press shows stands over the shortcuts dialog: the capturer
  // itself is never shown.
  if (shortcuts->capturePress(commandId, key, modifiers, shortcuts)) {
    endCapture();
    return;
  }
  // The capture goes on, so the grabs given up before capturePress are taken again; without them
  // the release that ends the capture could go elsewhere.
  grabKeyboard();
  grabMouse();
}

// Any release ends the capture, whether or not a key was bound: with Ctrl+K the first of the two
// keys to come up does so.
void ShortcutCapturerDialog::keyReleaseEvent(QKeyEvent* /*event*/) { endCapture(); }

void ShortcutCapturerDialog::endCapture() {
  if (ended) return;
  // Set before the rest, so a second call, such as a release arriving before the deletion, does
  // nothing.
  ended = true;
  releaseKeyboard();
  releaseMouse();
  // Puts the binding's text back over the prompt in the cell, the new one or, after a cancel, the
  // old one.
  shortcuts->updateTables(true);
  // Deferred because this runs inside the object's own key event handlers, which still use it when
  // they return.
  deleteLater();
}
