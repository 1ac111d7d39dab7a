/*
 * Turns tab-separated key tables into typed rows that tests compare with live property objects.
 * readKeyTable drives the other parsers: for each line it resolves the type name first, because
 * the default text is read according to that type, then maps the persistence word to a number and
 * unwraps the JSON label. Unknown type names, unknown persistence words and numbers that do not
 * convert throw std::runtime_error. differentValue stands apart from the tables and works on a
 * QVariant alone.
 */
#pragma once
// Helpers shared by the property object tests: the key tables as the tests
// read them, and a value of a property's type that differs from a given one.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSize>
#include <QString>
#include <QVariant>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_paths.h"

namespace props_test {

// One line of a key table, with its default parsed independently of the
// generator that turns the table into code.
struct KeyRow {
  QByteArray key;
  QMetaType type;
  QVariant defaultValue;
  int persistMode;
  QString label;
};

inline QMetaType metaTypeOf(const QString& name) {
  if (name == "bool") return QMetaType::fromType<bool>();
  if (name == "int") return QMetaType::fromType<int>();
  if (name == "uint") return QMetaType::fromType<unsigned int>();
  if (name == "int64") return QMetaType::fromType<qint64>();
  if (name == "uint64") return QMetaType::fromType<quint64>();
  if (name == "float") return QMetaType::fromType<float>();
  if (name == "double") return QMetaType::fromType<double>();
  if (name == "QColor") return QMetaType::fromType<QColor>();
  if (name == "QSize") return QMetaType::fromType<QSize>();
  if (name == "QString") return QMetaType::fromType<QString>();
  throw std::runtime_error("unknown type " + name.toStdString());
}

// The brackets make the field a JSON array, so a bare string or null can be parsed as a document
// and read back as element 0. Text that does not parse gives an empty array, and at(0) is then an
// undefined value.
inline QJsonValue jsonField(const QString& text) {
  return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().at(0);
}

inline QVariant parseDefault(QMetaType type, const QString& text) {
  const QStringList parts = text.split(' ');
  switch (type.id()) {
    case QMetaType::Bool:
      return text == "true";
    case QMetaType::QColor:
      return QColor(parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2).toInt(),
                    parts.at(3).toInt());
    case QMetaType::QSize:
      return QSize(parts.at(0).toInt(), parts.at(1).toInt());
    case QMetaType::QString: {
      const QJsonValue value = jsonField(text);
      // JSON null stands for a null QString, which the tests tell apart from an empty one.
      return value.isNull() ? QString() : value.toString();
    }
    default: {
      // Starts as a string and is converted in place, so the text 24 becomes 24.0f for a float
      // key.
      QVariant value(text);
      if (!value.convert(type)) throw std::runtime_error("bad default " + text.toStdString());
      return value;
    }
  }
}

// These numbers are compared directly with the values in persistModes(), so the two must stay in
// step.
inline int parsePersist(const QString& text) {
  if (text == "never") return 0;
  if (text == "always") return 1;
  if (text == "ifChanged") return 2;
  throw std::runtime_error("unknown persistence " + text.toStdString());
}

inline std::vector<KeyRow> readKeyTable(const char* fileName) {
  QFile file(QString(PELLORN_PROPS_KEYS_DIR) + "/" + fileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    throw std::runtime_error(std::string("cannot open ") + fileName);
  }
  std::vector<KeyRow> rows;
  file.readLine();  // header
  while (!file.atEnd()) {
    // The newline is cut before splitting, or it would end up in the last field. The last
    // character goes unconditionally, so the final line of a table needs its newline too.
    const QStringList f = QString::fromUtf8(file.readLine()).chopped(1).split('\t');
    const QMetaType type = metaTypeOf(f.at(1));
    rows.push_back({f.at(0).toUtf8(), type, parseDefault(type, f.at(2)), parsePersist(f.at(3)),
                    jsonField(f.at(4)).toString()});
  }
  return rows;
}

// A value of the same type as `v` that compares unequal to it.
inline QVariant differentValue(const QVariant& v) {
  // Each branch keeps the type of its input, hence 1u and 0.5f. The QColor branch flips one low
  // bit per channel, which stays within 0 to 255: a red of 255 becomes 254.
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return !v.toBool();
    case QMetaType::Int:
      return v.toInt() + 1;
    case QMetaType::UInt:
      return v.toUInt() + 1u;
    case QMetaType::LongLong:
      return v.toLongLong() + 1;
    case QMetaType::ULongLong:
      return v.toULongLong() + 1;
    case QMetaType::Float:
      return v.toFloat() + 0.5f;
    case QMetaType::Double:
      return v.toDouble() + 0.5;
    case QMetaType::QColor: {
      const QColor c = v.value<QColor>();
      return QColor(c.red() ^ 1, c.green() ^ 2, c.blue() ^ 4, c.alpha() ^ 8);
    }
    case QMetaType::QSize:
      return v.toSize() + QSize(1, 1);
    case QMetaType::QString:
      return v.toString() + "x";
    default:
      throw std::runtime_error(std::string("no different value for ") + v.typeName());
  }
}

}  // namespace props_test
