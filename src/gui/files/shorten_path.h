#pragma once
// Long paths shortened for menus: the first two components, "...", and as
// many trailing components as bring the text to 30 characters.

#include <QString>

QString shortenPath(const QString& path);
