/*
 * Turns the constant table rows of a node type into a live descriptor. Constructing an
 * MtlxNodeDesc replays the type's slice of the shared parameter rows through declareRow and only
 * then exposes the finished list through paramListDesc_. The descriptor refers to its row instead
 * of copying it, so the tables must outlive it. Later queries read that same row, and newPlugin
 * passes the descriptor itself to the plug-in it creates.
 */
#include "mtlx_desc.h"

#include "mtlx_node_types.h"

namespace mtlx_private {

using namespace KUtils;

namespace {

Matrix matrixOf(const MtlxParamRow& row) { return row.zero ? Matrix{} : Matrix::identity(); }
Transform transformOf(const MtlxParamRow& row) { return Transform{matrixOf(row), Vector{0, 0, 0}}; }

}  // namespace

void declareRow(KeloParameterListDesc& params, const MtlxParamRow& row) {
  const char* name = row.name;
  const int count = row.count;
  const char* desc = row.description;
  const float* f = row.floats;
  switch (row.decl) {
    case MtlxDecl::TextureFloat:
      // A row without a default must take the overload that passes no value, or f[0] would be
      // declared as one. TextureAColor below makes the same choice; the other kinds do not look at
      // hasDefault.
      if (row.hasDefault) {
        params.addParamTextureFloat(name, f[0], count, desc, nullptr);
      } else {
        params.addParamTextureFloat(name, count, desc, nullptr);
      }
      break;
    case MtlxDecl::TextureInt: params.addParamTextureInt(name, row.intValue, count, desc, nullptr); break;
    case MtlxDecl::TextureColor: params.addParamTexture(name, Color{f[0], f[1], f[2]}, count, desc, nullptr); break;
    case MtlxDecl::TextureAColor:
      if (row.hasDefault) {
        params.addParamTexture(name, AColor{Color{f[0], f[1], f[2]}, f[3]}, count, desc, nullptr);
      } else {
        params.addParamTexture(name, count, desc, nullptr);
      }
      break;
    case MtlxDecl::TextureMatrix: params.addParamTextureMatrix(name, matrixOf(row), count, desc, nullptr); break;
    case MtlxDecl::TextureTransform:
      params.addParamTextureTransform(name, transformOf(row), count, desc, nullptr);
      break;
    case MtlxDecl::Int: params.addParamInt(name, row.intValue, count, desc, nullptr); break;
    case MtlxDecl::Float: params.addParamFloat(name, f[0], count, desc, nullptr); break;
    case MtlxDecl::String: params.addParamString(name, row.text, count, desc, nullptr); break;
    case MtlxDecl::Plugin: params.addParamPlugin(name, row.accepted, count, desc, nullptr); break;
    case MtlxDecl::OutputTexture: params.addOutputParamTexture(name, desc, nullptr); break;
    case MtlxDecl::OutputTextureFloat: params.addOutputParamTextureFloat(name, desc, nullptr); break;
  }
}

MtlxNodeDesc::MtlxNodeDesc(const MtlxDescRow& row, const MtlxParamDefault* paramDefaults)
    : row_(row), paramDefaults_(paramDefaults) {
  // The type owns a contiguous slice of kParamRows: firstParam 10 with paramCount 3 declares rows
  // 10, 11 and 12.
  const MtlxParamRow* rows = kParamRows + row.firstParam;
  for (uint32_t i = 0; i < row.paramCount; ++i) declareRow(params_, rows[i]);
  paramListDesc_ = &params_;
}

Plugin* MtlxNodeDesc::newPlugin(void*) {
  // Every node type of the library has its answers.
  const MtlxNodeSpec* spec = nodeRegistry().find(row_.name);
  // A type name the registry does not know gives null instead of a plug-in.
  return spec ? newNodePlugin(this, *spec, row_.outputKind) : nullptr;
}

bool MtlxNodeDesc::supportsInterface(uint64_t interfaceId) const {
  for (uint32_t i = 0; i < row_.interfaceCount; ++i) {
    if (row_.interfaces[i] == interfaceId) return true;
  }
  return false;
}

}  // namespace mtlx_private
