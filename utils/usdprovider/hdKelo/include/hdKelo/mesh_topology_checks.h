// Repairs of a mesh's triangle index lists before they reach the renderer:
// triangles that address vertices outside the list they index are collapsed,
// and the repair is reported once per list.
#pragma once

#include <usdprovider/kelo_renderer.h>

#include <string>

class HdKeloExporter;

// Collapses to (0, 0, 0) every whole triangle with an index below 0 or not
// below `vertexCount`; trailing indices of no whole triangle are left alone.
// A list against no vertices at all is emptied, since every index is out of
// range. True when something was repaired; one warning names the prim path
// (and the channel, when `channelName` is not empty).
bool validateTriangleIndices(const HdKeloExporter& exporter, const std::string& primPath, int vertexCount,
                             Kelo::KUtils::IntRefList& triangles, const std::string& channelName);
