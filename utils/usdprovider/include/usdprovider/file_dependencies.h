// The files a USD file needs: the layers it composes, followed through every
// level, and the asset files its attributes name, split into plain files and
// frame sequences. Each path is listed once over the three lists.
#pragma once

#include <kutils/strings/charstring.h>
#include <kutils/storage/table.h>

// Only appends; a file that does not open as a layer lists nothing.
void listUsdFileDependencies(const char* fileName, KUtils::Table<KUtils::CharString>& layers,
                             KUtils::Table<KUtils::CharString>& assets, KUtils::Table<KUtils::CharString>& sequences);
