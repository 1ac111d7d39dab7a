#pragma once
// Photometric (IES) files are read before a light takes them, so that a
// file the profile reader refuses never reaches a light.

#include <QString>

// The profile reader's message for a file it refuses; empty when it reads
// the file.
QString photometricFileError(const QString& path);
