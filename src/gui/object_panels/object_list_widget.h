#pragma once
// The editor of an object list stored as connections of the scene's node
// graph: every object connected into one named slot of the list's owner
// shows as an entry. A pick button makes the list the application's pick
// target (clicks in the viewport or the outliner add objects, Ctrl
// removes), a remove button deletes the selected entries; every edit is one
// undo step "Modify object list". The widget observes the slot and
// refreshes once per burst of changes, whoever made them. GUI thread only.

#include <QByteArray>
#include <QEvent>
#include <QListWidget>
#include <QSize>
#include <QWidget>

#include <memory>

#include "graph/kldx_graph.h"
#include "kutils/containers/hash_map.h"

class Action;
class GraphAddRemoveConnAction;
class QLabel;
class QPushButton;
class TirselObjectListWidget;

namespace kldx {
class ObjectScene;
}

// What the list needs of the application.
class ObjectListPicking {
 public:
  // Makes `widget` the one pick target, ending picking on the previous one;
  // null ends picking.
  virtual void startObjectListPicking(TirselObjectListWidget* widget) = 0;
  // Records an applied edit of the graph as an undo step of the scene.
  virtual void pushObjectListAction(std::unique_ptr<Action> action) = 0;
  // A status-bar message for `timeoutMs`.
  virtual void showObjectListMessage(const QString& text, int timeoutMs) = 0;

 protected:
  ObjectListPicking() = default;
  ObjectListPicking(const ObjectListPicking&) = default;
  ObjectListPicking& operator=(const ObjectListPicking&) = default;
  ~ObjectListPicking() = default;
};

// A list widget with a fixed size hint; a negative minimum dimension falls
// back to the scroll area's own minimum.
template <typename Base>
class TirselSizeHint : public Base {
 public:
  using Base::Base;
  QSize sizeHint() const override { return sizeHintValue; }
  QSize minimumSizeHint() const override {
    return minimumSizeHintValue.width() < 0 || minimumSizeHintValue.height() < 0 ? Base::minimumSizeHint()
                                                                                 : minimumSizeHintValue;
  }
  QSize sizeHintValue;
  QSize minimumSizeHintValue;
};

class TirselObjectListWidget final : public QWidget, public kldx::GraphObserver {
  Q_OBJECT

 public:
  // The deferred refresh event's type.
  static constexpr QEvent::Type kRefreshEvent = static_cast<QEvent::Type>(QEvent::User + 1);

  // `slotName` of the owner object `ownerId` in `scene`'s graph; an empty
  // label text shows no label.
  TirselObjectListWidget(const QString& labelText, ObjectListPicking* app, kldx::ObjectScene& scene,
                         int32_t ownerId, const char* slotName, bool singleItem, QWidget* parent = nullptr);
  ~TirselObjectListWidget() override;

  // A click on object `id` while this list is the pick target (remove: Ctrl
  // was held).
  void addPickedObject(int32_t id, bool remove);
  // While picking, shows the object's entry as current; true when the
  // object is not in the list yet (it may be picked).
  bool selectObject(int32_t id);
  // The application's answer to `startObjectListPicking`.
  void setPicking(bool on);
  bool isPicking() const { return picking; }

  int32_t ownerId() const { return owner; }
  // The owner's input slot the list shows.
  const char* ownerSlotName() const { return slotName.constData(); }
  QListWidget& entries() const { return *list; }
  QPushButton& pickButtonWidget() const { return *pickButton; }
  QPushButton& removeButtonWidget() const { return *removeButton; }
  int32_t currentPickedObject() const { return currentObject; }
  int refreshCount() const { return refreshes; }

  // kldx::GraphObserver
  void onGraphConnectionChanged(const kldx::Graph::ConnectionKey& key, int64_t sequence, bool removed) override;
  void onGraphReset() override;

 Q_SIGNALS:
  void objectPicked(int32_t uid, bool remove);

 public Q_SLOTS:
  void onPickClicked();
  void onRemoveClicked();

 protected:
  // Consumes the refresh event; every other event goes on to QWidget.
  bool event(QEvent* e) override;

 private:
  kldx::GraphSlot slot() const { return {kldx::Graph::kMovable, owner, slotName.constData()}; }
  static kldx::GraphSlot objectSlot(int32_t id) { return {kldx::Graph::kMovable, id, nullptr}; }
  void refresh();
  void scheduleRefresh();
  void finishEdit();

  ObjectListPicking* app;
  kldx::ObjectScene& scene;
  int32_t owner;
  QByteArray slotName;
  bool singleItem;
  KUtils::HashMap<QListWidgetItem*, kldx::Graph::ConnectionKey> itemConnections{10, 0.8f, 0.25f};
  KUtils::HashMap<int32_t, QListWidgetItem*> objectItems{10, 0.8f, 0.25f};
  QLabel* label = nullptr;
  TirselSizeHint<QListWidget>* list = nullptr;
  QPushButton* pickButton = nullptr;
  QPushButton* removeButton = nullptr;
  std::unique_ptr<GraphAddRemoveConnAction> pendingAction;
  int32_t currentObject = -1;
  bool picking = false;
  int refreshHold = 0;
  bool refreshPosted = false;
  bool registered = false;
  int refreshes = 0;
};
