// MaterialX documents (".mtlx") read as layers, as USD's own MaterialX file
// format reads them: each material of the document (a `surfacematerial`, or
// a MaterialX 1.37 `material` of `shaderref`s) becomes a Material at
// /MaterialX/Materials/<name> holding a Shader for each node it reaches and
// a NodeGraph for each node graph, their inputs, values and connections (a
// node graph that several materials read is written in the first and read
// from there by the others). A
// look's material assignments bind its materials to the prims its geometry
// names, and included documents (`xi:include`) add their elements.
#pragma once

#include "pxr/usd/sdf/data.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pellorn::usd {

// The most prims a document may make: kMtlxPrimsPerElement for each of its
// elements (and its includes'), at least kMtlxPrimsFloor, at most
// kMaxMtlxPrims. A node graph of the top level is written once and shared
// by the materials that read it, but each material holds its own copy of
// the top-level nodes it reaches, so a small document whose many materials
// reach one long chain of such nodes would otherwise make materials x nodes
// prims.
inline constexpr std::size_t kMaxMtlxPrims = std::size_t{1} << 20;
inline constexpr std::size_t kMtlxPrimsPerElement = 8;
inline constexpr std::size_t kMtlxPrimsFloor = 4096;
// How deep includes may nest, and how many documents one may read in all.
inline constexpr std::size_t kMaxMtlxIncludeDepth = 16;
inline constexpr std::size_t kMaxMtlxDocuments = 256;
// The most text a document and its includes may hold together.
inline constexpr std::size_t kMaxMtlxBytes = std::size_t{256} << 20;

// A document an include read: where it was read (which names it in
// messages, tells it apart from the documents including it and anchors its
// own includes) and its text.
struct MtlxIncludedDocument {
    std::string path;
    std::string text;
};

// Reads the document that `href`, written in the document read from
// `includer`, names; false with the reason in `error`.
using MtlxIncludeReader = std::function<bool(const std::string& href, const std::string& includer,
                                             MtlxIncludedDocument* read, std::string* error)>;

// The key of a layer's custom data that says its looks hold patterns of the
// root's children (`/*`, `/*/Geom`), which only the stage's root prims
// resolve: a stage reads such a layer again with the format argument
// kMtlxStageRootsArgument, its root prims' names separated by commas.
inline constexpr const char* kMtlxRootPatternsKey = "pellorn:mtlxRootPatterns";
inline constexpr const char* kMtlxStageRootsArgument = "stageRoots";
// The key of a layer's custom data that says the document binds by a look;
// and the format argument (with kMtlxStageRootsArgument) that reads it for
// the layers of a referenced file, each root prim holding under
// "MaterialX/Materials" the materials its bindings name, since a reference
// takes nothing outside the prim it names.
inline constexpr const char* kMtlxLooksKey = "pellorn:mtlxLooks";
inline constexpr const char* kMtlxMaterialsInRootsArgument = "materialsInRoots";

// Fills `data` from the MaterialX document `text` read from `path`; on
// failure `error` says why ("<path>:<line>: <element>: <reason>") and `data`
// is left unchanged. Includes are read through `includes` (without one a
// document that includes another is refused); a document including one it
// is included from, includes nested deeper than kMaxMtlxIncludeDepth, more
// than kMaxMtlxDocuments documents, more than kMaxMtlxBytes of text or more
// than `maxPrims` prims are refused. A look's pattern of the root's children
// binds the prims of `roots` its first name matches; without `roots` it binds
// nothing and the layer's custom data holds kMtlxRootPatternsKey. With
// `roots` and `materialsInRoots` the materials stand inside each root.
bool ReadMtlxLayer(std::string_view text, const std::string& path, pxr::SdfData& data, std::string* error,
                   const MtlxIncludeReader& includes = {}, std::size_t maxPrims = kMaxMtlxPrims,
                   const std::vector<std::string>* roots = nullptr, bool materialsInRoots = false);

}  // namespace pellorn::usd
