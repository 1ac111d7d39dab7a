/*
 * Turns rows of the type and parameter tables into live parameter descriptions, and answers
 * interface queries from the same rows. A descriptor's constructor replays its type's slice of the
 * shared parameter table through declareRow, then publishes the finished description through the
 * base class's pointer. Instances hold no kind list of their own: they ask their descriptor, so
 * both agree on the type's kind ids.
 */
#include "stub_desc.h"

namespace stub_plugins {

using namespace KUtils;

namespace {

Color colorOf(const ParamRow& row) { return Color{row.floats[0], row.floats[1], row.floats[2]}; }
Vector vectorOf(const ParamRow& row) { return Vector{row.floats[0], row.floats[1], row.floats[2]}; }
// The row's one float array serves every colour and vector kind; only this helper reads the fourth
// element.
AColor acolorOf(const ParamRow& row) { return AColor{colorOf(row), row.floats[3]}; }

// Every matrix and transform default of the catalogue is the identity.
constexpr Matrix identityMatrix() { return Matrix::identity(); }
constexpr Transform identityTransform() { return Transform{Matrix::identity(), Vector{0, 0, 0}}; }

}  // namespace

void declareRow(KeloParameterListDesc& params, const ParamRow& row) {
  const char* name = row.name;
  const int count = row.count;
  const char* help = row.help;
  const char* meta = row.meta;
  // The kind decides which value fields of the row are read. A new DeclKind needs a case here,
  // otherwise its rows declare nothing and still reach the alias step below.
  switch (row.kind) {
    case DeclKind::Bool: params.addParamBool(name, row.intValue != 0, count, help, meta); break;
    case DeclKind::Int: params.addParamInt(name, row.intValue, count, help, meta); break;
    case DeclKind::Float: params.addParamFloat(name, row.floats[0], count, help, meta); break;
    case DeclKind::Double: params.addParamDouble(name, row.doubleValue, count, help, meta); break;
    case DeclKind::Color: params.addParamColor(name, colorOf(row), count, help, meta); break;
    case DeclKind::AColor: params.addParamAColor(name, acolorOf(row), count, help, meta); break;
    case DeclKind::Vector: params.addParamVector(name, vectorOf(row), count, help, meta); break;
    case DeclKind::Matrix: params.addParamMatrix(name, identityMatrix(), count, help, meta); break;
    case DeclKind::Transform:
      params.addParamTransform(name, row.transformFlag, identityTransform(), count, help, meta);
      break;
    case DeclKind::String: params.addParamString(name, row.text, count, help, meta); break;
    case DeclKind::Plugin: params.addParamPlugin(name, row.accepted, count, help, meta); break;
    case DeclKind::Texture:
      // Without the flag the row's floats are ignored and the overload that takes no default is
      // called, so zeros in a row are not mistaken for a declared black.
      if (row.hasDefault) {
        params.addParamTexture(name, acolorOf(row), count, help, meta);
      } else {
        params.addParamTexture(name, count, help, meta);
      }
      break;
    case DeclKind::TextureFloat:
      if (row.hasDefault) {
        params.addParamTextureFloat(name, row.floats[0], count, help, meta);
      } else {
        params.addParamTextureFloat(name, count, help, meta);
      }
      break;
    case DeclKind::TextureInt:
      if (row.hasDefault) {
        params.addParamTextureInt(name, row.intValue, count, help, meta);
      } else {
        params.addParamTextureInt(name, count, help, meta);
      }
      break;
    case DeclKind::TextureVector:
      if (row.hasDefault) {
        params.addParamTextureVector(name, vectorOf(row), count, help, meta);
      } else {
        params.addParamTextureVector(name, count, help, meta);
      }
      break;
    // Unlike the other texture inputs, this one does not consult hasDefault: the identity is
    // declared each time.
    case DeclKind::TextureMatrix: params.addParamTextureMatrix(name, identityMatrix(), count, help, meta); break;
    case DeclKind::TextureTransform:
      if (row.hasDefault) {
        params.addParamTextureTransform(name, identityTransform(), count, help, meta);
      } else {
        params.addParamTextureTransform(name, count, help, meta);
      }
      break;
    // Outputs take neither a count nor a default, so those fields of the row have no effect.
    case DeclKind::OutputTexture: params.addOutputParamTexture(name, help, meta); break;
    case DeclKind::OutputTextureFloat: params.addOutputParamTextureFloat(name, help, meta); break;
    case DeclKind::OutputTextureInt: params.addOutputParamTextureInt(name, help, meta); break;
    case DeclKind::OutputTextureVector: params.addOutputParamTextureVector(name, help, meta); break;
    case DeclKind::OutputTextureTransform: params.addOutputParamTextureTransform(name, help, meta); break;
    case DeclKind::List: params.addParam(name, kParamList, count, help, meta); break;
  }
  // The alias is attached by name, so this has to follow the declaration above.
  if (row.alias) params.setParamAliases(name, row.alias);
}

StubPluginDesc::StubPluginDesc(const TypeRow& type) : type_(type) {
  // With firstParam 10 and paramCount 3, rows 10, 11 and 12 are declared, in that order.
  const ParamRow* rows = kParamRows + type.firstParam;
  for (uint32_t i = 0; i < type.paramCount; ++i) declareRow(params_, rows[i]);
  // Points at a member of this object, so a descriptor has to stay at the address where it was
  // built.
  paramListDesc_ = &params_;
}

Plugin* StubPluginDesc::newPlugin(void*) { return new StubPlugin(this); }

bool StubPluginDesc::isKindId(uint64_t interfaceId) const {
  for (uint32_t i = 0; i < type_.kindIdCount; ++i) {
    if (type_.kindIds[i] == interfaceId) return true;
  }
  return false;
}

// The plug-in interface id is added here and not in isKindId, so that an instance asked for it
// falls through to the base class instead of answering the marker.
bool StubPluginDesc::supportsInterface(uint64_t interfaceId) const {
  return interfaceId == kKeloPluginInterfaceId || isKindId(interfaceId);
}

PluginInterface* StubPlugin::getInterface(uint64_t interfaceId) const {
  // The cast holds because the constructor accepts only a StubPluginDesc. The descriptor is read
  // on each query, so it must outlive its instances.
  if (static_cast<const StubPluginDesc*>(desc_)->isKindId(interfaceId)) {
    return reinterpret_cast<PluginInterface*>(kKindMarker);
  }
  return KeloPlugin::getInterface(interfaceId);
}

}  // namespace stub_plugins
