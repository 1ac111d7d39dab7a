// The "KeloObjectProperties" plug-in of an object-properties record.
#pragma once

#include "hdKelo/obj_properties.h"

#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

class HdKeloExporter;

// A holdout plug-in with fixed matte settings when the record's holdout mode
// is not 0, else one carrying its render stats and wrapper settings; no
// plug-in when it needs neither. An empty path names the plug-in by the
// record's hash, for instance variants. The exclude lists are resolved at
// commit, when every object has synced.
Kelo::Plugin exportObjectPropertiesPlugin(HdKeloExporter& exporter, const PXR_NS::SdfPath& path,
                                          const HdKeloObjProperties& record);
