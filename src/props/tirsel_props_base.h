#pragma once
// Base of the application's settings objects (AppProps, SceneProps). Every key
// of a derived class is a Qt property with a getter, a compare-before-store
// setter, a "<key>Changed" signal and an invokable "default_<key>" getter; the
// base keeps each key's UI label and pellorn.ini persistence mode and can
// re-announce every value.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QScopedValueRollback>
#include <QString>
#include <QVariant>

#include <span>

class TirselPropsBase : public QObject {
  Q_OBJECT

 public:
  // How a key takes part in pellorn.ini.
  enum PersistMode {
    PersistNever = 0,      // neither read nor written
    PersistAlways = 1,     // read, and written every time the file is saved
    PersistIfChanged = 2,  // read, and written only while it differs from its default
  };

  // One key of a derived class. An empty label stays empty; any other is
  // translated in the context of the derived class.
  struct KeyInfo {
    const char* key;
    const char* label;
    PersistMode mode;
  };

  // The key's UI label; a null string for a key the object does not have.
  QString labelForKey(const char* key) const;

  // Key to PersistMode, one entry per key.
  const QMap<QByteArray, int>& persistModes() const { return m_persistModes; }

  // The key's default getter, invoked through the meta-object; an invalid
  // value for a key the object does not have.
  QVariant defaultValue(const char* key) const;

  // isNotifying: the key's setter is emitting its change signal; notifyingAll:
  // notifyAll() is running. Observers that turn changes into undo steps skip
  // the changes they see while either is set, which are echoes.
  bool isNotifying(const char* key) const;
  bool notifyingAll() const { return m_notifyingAll; }

  // Emits every property's change signal once with its current value (the
  // inherited objectName included), whether or not it changed.
  void notifyAll();

 protected:
  // A property's value and the flag that is set while its setter emits.
  template <typename T>
  struct Slot {
    T value;
    bool notifying = false;
  };

  explicit TirselPropsBase(QObject* parent);

  // Fills the label and persistence maps; derived constructors call it last.
  void registerAllKeys(std::span<const KeyInfo> keys);

  // Setter body: a write from inside the key's own change handler is dropped,
  // an equal value is dropped (floating-point NaN never compares equal, a
  // null and an empty string do), anything else is stored and announced.
  template <typename Owner, typename T, typename Arg>
  void assign(Slot<T>& slot, const T& value, void (Owner::*changed)(Arg)) {
    if (slot.notifying || slot.value == value) return;
    slot.value = value;
    const QScopedValueRollback guard(slot.notifying, true);
    Owner* owner = static_cast<Owner*>(this);
    Q_EMIT (owner->*changed)(slot.value);
  }

  // The notifying flag of the derived class's property `index` (0 = first key).
  virtual bool notifyingAt(int index) const = 0;

 private:
  QMap<QString, QString> m_labels;
  QMap<QByteArray, int> m_persistModes;
  bool m_notifyingAll = false;
};
