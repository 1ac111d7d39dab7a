#pragma once
// The file patterns the window offers for import and as scenes.

#include <QStringList>

// The scene, mesh and exchange formats (Quake III archives among them);
// the USD ones only with `experimental`.
QStringList importFileFiltersFor(bool experimental);
// Built once per process; KLDX_ENABLE_EXPERIMENTAL_FEATURES (an integer,
// default 0) not 0 adds the USD patterns.
const QStringList& importFileFilters();
// The scene formats the open dialog names as scenes: the USD ones too with
// `usdScenes`, the switch under which USD files open as scenes.
QStringList sceneFileFiltersFor(bool usdScenes);
// Built once per process from KLDX_ENABLE_EXPERIMENTAL_FEATURES, as
// importFileFilters.
const QStringList& sceneFileFilters();
