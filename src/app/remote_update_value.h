#pragma once
// A live-link remote change's value as the application's tasks carry it.
#include <QVariant>

#include "props/kldx_variant.h"

// Booleans, integers, doubles, vectors, dates, times, geographic
// coordinates, transforms and texts (UTF-8 to QString); every other kind
// gives an empty QVariant.
QVariant variantToQVariant(const kldx::Variant& value);
