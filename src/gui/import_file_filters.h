#pragma once
// The file patterns the window offers for import.

#include <QStringList>

// The scene, mesh and exchange formats; the USD ones only with
// `experimental`.
QStringList importFileFiltersFor(bool experimental);
// Built once per process; KLDX_ENABLE_EXPERIMENTAL_FEATURES (an integer,
// default 0) not 0 adds the USD patterns.
const QStringList& importFileFilters();
