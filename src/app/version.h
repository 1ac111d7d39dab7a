#pragma once
// The program's version and build stamps.

#include <QByteArray>
#include <QString>

inline constexpr int versionMajor = 2;
inline constexpr int versionMinor = 6;
inline constexpr int versionPatch = 1;
inline constexpr int buildNumber = 2926312;

// The build's 8-character commit hash.
const char* buildHash();
// The build date, "Oct.30.2024".
QString buildDate();
// "Morvo Pellorn v2.6.1 (build ..., hash ...)\nBuild date: ...".
QString versionText();
// The crash report's name without extension: "Pellorn_b<build>_p<process id>".
QByteArray crashDumpName();
