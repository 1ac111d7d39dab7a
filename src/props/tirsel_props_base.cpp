/*
 * Runs the settings keys through Qt's meta-object, so the base can serve properties that derived
 * classes declare. registerAllKeys fills the two maps behind the label and persistence lookups,
 * while defaults, notifying flags and change signals are found by property or method name at call
 * time.
 */
#include "props/tirsel_props_base.h"

#include <QColor>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSize>

namespace {

// Value types whose change signals notifyAll() re-emits; others are skipped.
bool isAnnouncedType(QMetaType type) {
  switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QSize:
    case QMetaType::QColor:
      return true;
    default:
      return false;
  }
}

}  // namespace

TirselPropsBase::TirselPropsBase(QObject* parent) : QObject(parent) {}

void TirselPropsBase::registerAllKeys(std::span<const KeyInfo> keys) {
  for (const KeyInfo& info : keys) {
    // metaObject() is virtual and gives the derived class's translation context only once the
    // derived constructor is running.
    const QString label =
        *info.label ? metaObject()->tr(info.label, nullptr) : QString::fromLatin1("");
    m_labels.insert(QString::fromLatin1(info.key), label);
    m_persistModes.insert(QByteArray(info.key), info.mode);
  }
}

QString TirselPropsBase::labelForKey(const char* key) const {
  return m_labels.value(QString::fromLatin1(key));
}

QVariant TirselPropsBase::defaultValue(const char* key) const {
  const QMetaObject* meta = metaObject();
  const int propertyIndex = meta->indexOfProperty(key);
  // For the key "seed" the method looked up is "default_seed()"; the signature must match exactly,
  // empty parentheses included.
  const int methodIndex = meta->indexOfMethod(QByteArray("default_") + key + "()");
  if (propertyIndex < 0 || methodIndex < 0) return {};
  // A default-constructed value of the property's type provides the storage into which invoke()
  // writes the return value.
  QVariant result(meta->property(propertyIndex).metaType());
  // Default getters are const; invoke() merely lacks a const overload.
  const bool invoked = meta->method(methodIndex)
                           .invoke(const_cast<TirselPropsBase*>(this), Qt::DirectConnection,
                                   QGenericReturnArgument(result.typeName(), result.data()));
  return invoked ? result : QVariant();
}

bool TirselPropsBase::isNotifying(const char* key) const {
  // Indices count inherited properties first. Subtracting the offset makes the class's first own
  // key 0; an unknown key (-1) or an inherited one comes out negative and reads as not notifying.
  const int index = metaObject()->indexOfProperty(key) - metaObject()->propertyOffset();
  return index >= 0 && notifyingAt(index);
}

void TirselPropsBase::notifyAll() {
  // The guard restores the earlier value on leaving, so a nested call does not clear the flag of
  // the outer one.
  const QScopedValueRollback guard(m_notifyingAll, true);
  const QMetaObject* meta = metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const QVariant value = property.read(this);
    if (!property.hasNotifySignal() || !value.isValid() || !isAnnouncedType(value.metaType())) {
      continue;
    }
    property.notifySignal().invoke(this, Qt::AutoConnection,
                                   QGenericArgument(value.typeName(), value.constData()));
  }
}
