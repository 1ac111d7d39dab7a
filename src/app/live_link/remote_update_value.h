#pragma once
// A live-link remote change's value as the application's tasks carry it,
// its way back into an option's value, and the sun's clock as a remote
// query is answered.
#include <QByteArray>
#include <QVariant>

#include <optional>

#include "props/kldx_variant.h"

// Booleans, integers, floats, doubles, colours, vectors, dates, times,
// geographic coordinates, transforms and texts (UTF-8 to QString); every
// other kind gives an empty QVariant.
QVariant variantToQVariant(const kldx::Variant& value);

// `value` as a variant of `current`'s type (booleans, integers, floats,
// doubles, texts, colours from a colour); none for a value that does not
// convert or another type.
std::optional<kldx::Variant> qVariantToVariant(const kldx::Variant& current, const QVariant& value);

// The sun's time as a date-and-time reply gives it: hours plus minutes /
// 100, an hour earlier while daylight saving is on (hour 0 becoming 23),
// and the offset of its zone (0 for an index outside the table).
struct RemoteSunClock {
  float timeOfDay = 0.0f;
  float utcOffset = 0.0f;
};
RemoteSunClock remoteSunClock(const kldx::Time& time, bool daylightSaving, int zone);

// The time-zone table's row whose offset equals the number `text` reads
// as, exactly; none for another text.
std::optional<int> timeZoneOfOffset(const QByteArray& text);
