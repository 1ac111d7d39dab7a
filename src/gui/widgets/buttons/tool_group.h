#pragma once
// Tool actions of which at most one is checked: checking an exclusive
// member unchecks the other checked ones, quietly; independent members are
// left alone either way.

#include <QList>
#include <QObject>
#include <QSet>

class QAction;

class ToolGroup : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  void addAction(QAction* action, bool exclusive);

 public Q_SLOTS:
  void onTrigger(bool checked);

 private:
  QList<QAction*> actions;
  QSet<int> independent;
};
