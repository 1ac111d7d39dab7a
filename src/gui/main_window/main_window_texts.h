#pragma once
// What the main window's sources share: its translation context, title,
// message times and the property that keeps an action's icon resource.

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QString>

// A text of the window's translation context.
inline QString windowText(const char* text) { return QCoreApplication::translate("TirselMainWindow", text); }
// A tool's name: the window's text in the disambiguation context "tool".
inline QString toolText(const char* text) { return QCoreApplication::translate("TirselMainWindow", text, "tool"); }
inline QString windowTitleText() { return windowText("Morvo Pellorn"); }

// Results and state changes stay this long in the status bar; 0 keeps a
// message until the next.
inline constexpr int kResultMessageMs = 10000;

// The resource path of an action's icon, kept on the action.
inline constexpr char kIconPathProperty[] = "iconPath";

// An action with the window's text and the icon at `iconPath`, which it
// keeps.
inline QAction* newIconAction(QObject& parent, const char* text, const QString& iconPath) {
  auto* action = new QAction(QIcon(iconPath), windowText(text), &parent);
  action->setProperty(kIconPathProperty, iconPath);
  return action;
}
