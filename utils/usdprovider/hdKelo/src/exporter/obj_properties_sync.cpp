/*
 * Reads the object properties from the sampled primvars and derives from them the motion blur
 * modes and sample counts kept in HdKeloMotionSampling. A mode that differs from the stored one
 * adds dirty bits, so that the data depending on it is synced again.
 */
#include "hdKelo/converters.h"
#include "hdKelo/exporter/exporter_interface.h"
#include "hdKelo/prims/geometry_export.h"
#include "hdKelo/obj_properties.h"
#include "hdKelo/tokens.h"

#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/sceneDelegate.h"

PXR_NAMESPACE_USING_DIRECTIVE

void HdKeloObjProperties::sync(HdKeloObjProperties& record, HdKeloMotionSampling& motion, HdSceneDelegate* delegate,
                               HdKeloExporterInterface& exporter, const SdfPath& path, HdDirtyBits* dirtyBits,
                               const SampledValueMap& sampledPrimvars) {
    using HdKelo::ObjProperty;
    exporter.readObjectProperties(sampledPrimvars, record);
    const TrackedParam<int>& velocity = record.param<int>(ObjProperty::velocity);
    const TrackedParam<int>& vblur = record.param<int>(ObjProperty::vblur);
    // The first source that exists wins: the velocity setting, the vblur setting, the value
    // authored on the delegate, then the velocity default. With no velocity and vblur = 2, the
    // mode is 2.
    int mode = velocity.defaultValue;
    if (velocity.hasValue) mode = velocity.value;
    else if (vblur.hasValue) mode = vblur.value;
    else if (const VtValue authored = delegate->Get(path, HdKeloKarmaObjectTokens().vblur); !authored.IsEmpty())
        vtValueToInt(authored, mode, 0, HdKelo::kConvertAny);
    if (mode != motion.velocityMode) {
        *dirtyBits |= HdKeloDirtyVelocity | HdChangeTracker::DirtyInstancer | HdChangeTracker::DirtyTransform;
        // Storing the mode keeps the next sync with the same value from raising the bits again.
        motion.velocityMode = mode;
    }
    const int instanceMode = record.param<int>(ObjProperty::instance_velocity).effective();
    if (instanceMode != motion.instanceVelocityMode) {
        *dirtyBits |= HdChangeTracker::DirtyInstancer;
        motion.instanceVelocityMode = instanceMode;
    }
    const int nsamples = record.param<int>(ObjProperty::nsamples).effective();
    // The counts depend on the modes just stored, so they come after both comparisons.
    motion.transformSampleCount = exporter.motionSampleCount(nsamples, motion.velocityMode != 0);
    motion.instanceSampleCount = exporter.motionSampleCount(nsamples, motion.instanceVelocityMode != 0);
}
