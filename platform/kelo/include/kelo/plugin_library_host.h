#pragma once
// What a loader of renderer plug-in libraries needs of the platform: which
// files are plug-in libraries, and a host that loads only libraries of its
// plug-in API version.

#include "kelo/recording_host.h"

namespace KUtils {

// The file-name pattern of renderer plug-in libraries.
inline const char* getKeloPluginLibrarySearchPattern() { return "*.so"; }

// The manager refuses a library whose API major version differs from the
// host's, so the recording host is the version check.
using VersionCheckingKeloPluginHost = KeloRecordingHost;

}  // namespace KUtils
