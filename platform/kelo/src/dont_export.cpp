/*
 * Defines one namespace-level object that lives until the program ends.
 */
#include "kelo/dont_export.h"

namespace KUtils {

DontExportInterface dontExportInterface;

}  // namespace KUtils
