// The camera's renderer plug-ins written from a camera state: the view, the
// camera plug-in, the render-wide camera, depth-of-field and motion-blur
// settings and the bake view. Each gets or creates its plug-in by name, so
// writing again updates the same plug-in.
#pragma once

#include "hdKelo/prims/camera_state.h"
#include "hdKelo/exporter/node.h"

#include "pxr/usd/sdf/path.h"

#include <usdprovider/kelo_renderer.h>

#include <string>

PXR_NAMESPACE_OPEN_SCOPE
class HdSceneDelegate;
PXR_NAMESPACE_CLOSE_SCOPE
class HdKeloExporter;

// The camera's "<path>|projection" view in projection mode or while the bake
// view is on, else the exporter's own view.
Kelo::Plugin exportRenderView(const HdKeloCameraState& state, HdKeloExporter& exporter, const PXR_NS::SdfPath& path,
                              bool projectionMode);
// "<path>|projection|settings" in projection mode, else "kfuSettingsCamera";
// the camera's "kelo:SettingsCamera_<parameter>" values win.
Kelo::Plugin exportSettingsCamera(const HdKeloCameraState& state, HdKeloExporter& exporter,
                                  PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& path,
                                  bool projectionMode);
void exportCameraDof(const HdKeloCameraState& state, HdKeloExporter& exporter, const PXR_NS::SdfPath& path);
void exportMotionBlur(const HdKeloCameraState& state, HdKeloExporter& exporter, const PXR_NS::SdfPath& path);
Kelo::Plugin exportCameraDome(const HdKeloCameraState& state, HdKeloExporter& exporter, const PXR_NS::SdfPath& path);
Kelo::Plugin exportCameraPhysical(const HdKeloCameraState& state, HdKeloExporter& exporter,
                                  const PXR_NS::SdfPath& path);
// The physical lens parameters in the renderer's order; the optical
// vignetting only when both film offsets are zero.
void exportCameraParams(const HdKeloPhysicalCameraParams& physical, HdKeloExporter& exporter,
                        const HdKeloCameraDofParams& dof, const HdKeloMotionBlurParams& motionBlur,
                        const Kelo::Plugin& plugin, bool filmOffsetsZero);
// "kfuPluginCamera" of the configured type with the values read for it;
// empty without a type, or with one the renderer cannot make (reported).
Kelo::Plugin findCameraPlugin(const HdKeloCameraState& state, HdKeloExporter& exporter, const PXR_NS::SdfPath& path);
// The render settings' bake view: removed while off, untouched without an
// object selection, else made for the selected objects.
Kelo::Plugin exportBakeView(HdKeloExporter& exporter);

// A file texture chain "<owner>|<param>|uvw", "|bitmap" and "|tex"; nothing
// for an empty file.
Kelo::Plugin makeBitmapTexture(HdKeloExporter& exporter, const std::string& owner, const std::string& param,
                               const std::string& file);
// One plug-in reference per entry, in the set's order.
Kelo::KUtils::ValueRefList makePluginList(const HdKeloPluginSet& plugins);
