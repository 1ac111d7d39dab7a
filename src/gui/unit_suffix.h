#pragma once
// The suffix of length fields for the scene's metres per unit.

#include <QString>

// Millimetres to miles; empty for a scale that is none of them.
QString unitSuffixForMetersScale(double metresPerUnit);
