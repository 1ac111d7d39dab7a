#include "gui/gui_resources.h"

#include <QtGlobal>

// Outside any namespace, as the resource's initialiser is declared there.
void initGuiResources() { Q_INIT_RESOURCE(gui); }
