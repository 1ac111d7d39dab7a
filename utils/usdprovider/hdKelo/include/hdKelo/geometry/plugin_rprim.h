// An rprim whose type is a renderer plug-in type with the prefix "Kelo"
// ("KeloGeomStaticMesh" stands for a "GeomStaticMesh"): it becomes a plug-in
// of that type, its parameters set from the prim's "kelo:<parameter>"
// primvars or attributes, placed under a Node like any geometry prim.
#pragma once

#include "pxr/imaging/hf/perfLog.h"
#include "hdKelo/geometry/strand_prim.h"

#include "pxr/imaging/hd/rprim.h"

#include <string>

class HdKeloPluginRPrim final : public HdKeloStrandPrim<PXR_NS::HdRprim> {
public:
    HF_MALLOC_TAG_NEW("new HdKeloPluginRPrim");

    // `primType` is the full Hydra type name.
    HdKeloPluginRPrim(const PXR_NS::TfToken& primType, const PXR_NS::SdfPath& id);

    void Sync(PXR_NS::HdSceneDelegate* delegate, PXR_NS::HdRenderParam* renderParam, PXR_NS::HdDirtyBits* dirtyBits,
              const PXR_NS::TfToken& reprToken) override;
    const PXR_NS::TfTokenVector& GetBuiltinPrimvarNames() const override;

    // The renderer plug-in type: the type name without its "Kelo" prefix.
    std::string rendererType() const;

protected:
    PXR_NS::HdDirtyBits _PropagateDirtyBits(PXR_NS::HdDirtyBits bits) const override { return withoutVarying(bits); }
    // The plug-in keeps no representation entries.
    void _InitRepr(const PXR_NS::TfToken&, PXR_NS::HdDirtyBits*) override {}

private:
    // Writes every parameter of the plug-in's type the prim authors as
    // "kelo:<parameter>", a primvar before an attribute of that name.
    void copyAuthoredParameters(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter,
                                const Kelo::Plugin& plugin) const;
    void syncGeometryPlugin(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter);
    void exportPluginNode(PXR_NS::HdSceneDelegate* delegate, HdKeloExporter& exporter, PXR_NS::HdDirtyBits bits,
                          bool instancesDirty);
};
