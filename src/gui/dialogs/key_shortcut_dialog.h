#pragma once
// The "Mouse and Key Shortcuts" dialog: the commands on eight icon tabs,
// each a table of command and shortcut. A click on a shortcut cell captures
// a new key combination; a row's menu edits, deletes or resets it.

#include <QDialog>
#include <QString>

#include <array>

#include "gui/dialogs/settings_dialogs_host.h"
#include "gui/widgets/windows/dark_dialog.h"

class QKeyEvent;
class QMenu;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class TirselComboBox;

// The text a binding shows: the key sequence with the mouse buttons named
// LMB, RMB and MidMB; empty for none.
QString shortcutText(int value);

class TirselKeyShortcutDialog : public TirselDarkDialog {
  Q_OBJECT

 public:
  TirselKeyShortcutDialog(QWidget* parent, SettingsDialogsHost& app, SettingsDialogsWindow& window,
                          int navigationPreset);

  // Fills the tables (once), or rewrites every row's shortcut text.
  void updateTables(bool refresh);
  QString commandName(int id) const;
  // The row menu of the current item, built; null when it has none.
  QMenu* rowMenu(QTableWidget* table);
  // The preset list shows `preset` without acting on it.
  void showNavigationPreset(int preset);

 public Q_SLOTS:
  void modifyCommandShortcut(QTableWidgetItem* shortcut);

 public:
  SettingsDialogsHost& app;
  SettingsDialogsWindow& window;
  TirselComboBox* navigationPresetCombo = nullptr;
  QPushButton* resetAllButton = nullptr;
  QPushButton* okButton = nullptr;
  std::array<QTableWidget*, 8> tables{};

  // The capture's rules for one key press of `commandId`: true when the
  // capture ends at once (a question or a warning was answered).
  bool capturePress(int commandId, int key, Qt::KeyboardModifiers modifiers, QWidget* boxParent);
  void resetAll();

 private:
  void addCommandRow(int id, int& counter, QTableWidget* table, bool refresh, bool editable);
  void addFixedRow(const QString& caption, const QString& text, int& counter, QTableWidget* table);
  void setBinding(int id, int value);
};

// Takes the keys while a shortcut is captured; never shown.
class ShortcutCapturerDialog : public QDialog {
 public:
  ShortcutCapturerDialog(TirselKeyShortcutDialog* parent, int commandId);
  ~ShortcutCapturerDialog() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void endCapture();

  const int commandId;
  TirselKeyShortcutDialog* const shortcuts;
  bool ended = false;
};
