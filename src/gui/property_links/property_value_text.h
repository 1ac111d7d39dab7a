#pragma once
// Conversions between property values and what widgets hold.

#include <QColor>
#include <QString>

#include <optional>

#include "kutils/strings/charstring.h"
#include "props/kldx_variant.h"

// What rows show for linked properties whose values differ.
inline const QString kMixedText = QStringLiteral("<mixed>");

// A description's text.
inline QString charText(const KUtils::CharString& text) { return QString::fromUtf8(text.ptr()); }

// An int, float or double value as a number; none for other types.
std::optional<double> variantNumber(const kldx::Variant& value);
// `number` as a value of `type` (int, float or double; float otherwise).
kldx::Variant numberVariant(kldx::Variant::Type type, double number);
kldx::Variant colorVariant(const QColor& color);
QColor variantColor(const kldx::Variant& value);
