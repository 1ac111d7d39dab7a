#include "catalogue_types.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace testing_kelo {

namespace {

using namespace KUtils;

struct Row {
  const char* type;
  uint64_t typeId;
  const char* kinds;
  const char* name;
  const char* kind;
  int count;
  const char* def;
};

const Row kRows[] = {
#include "catalogue_rows.inc"
};

std::vector<float> numbers(const char* text) {
  std::vector<float> out;
  std::istringstream in(text);
  float v;
  while (in >> v) out.push_back(v);
  return out;
}

bool hasNumbers(const char* text, size_t n) { return numbers(text).size() == n; }

class CataloguePlugin final : public KeloPlugin {
 public:
  CataloguePlugin(KeloPluginDesc* desc, std::vector<uint64_t> kinds) : KeloPlugin(desc), kinds_(std::move(kinds)) {}
  PluginInterface* getInterface(uint64_t id) const override {
    for (uint64_t kind : kinds_) {
      if (kind == id) return reinterpret_cast<PluginInterface*>(kKindMarker);
    }
    return KeloPlugin::getInterface(id);
  }

 private:
  std::vector<uint64_t> kinds_;
};

}  // namespace

class CatalogueDesc final : public KeloPluginDesc {
 public:
  CatalogueDesc(const char* type, uint64_t id, const char* kinds) : type_(type), id_(id) {
    std::istringstream in(kinds);
    std::string kind;
    while (std::getline(in, kind, ',')) {
      if (!kind.empty()) kinds_.push_back(std::strtoull(kind.c_str(), nullptr, 10));
    }
    paramListDesc_ = &params_;
  }
  void declare(const Row& r) {
    const std::string k = r.kind;
    const std::vector<float> n = numbers(r.def);
    const auto vec = [&]() { return Vector{n[0], n[1], n[2]}; };
    const auto col = [&]() { return Color{n[0], n[1], n[2]}; };
    if (k == "Bool") params_.addParamBool(r.name, std::atoi(r.def) != 0, r.count, nullptr);
    else if (k == "Int") params_.addParamInt(r.name, std::atoi(r.def), r.count, nullptr);
    else if (k == "Float") params_.addParamFloat(r.name, static_cast<float>(std::atof(r.def)), r.count, nullptr);
    else if (k == "Double") params_.addParamDouble(r.name, std::atof(r.def), r.count, nullptr);
    else if (k == "String") params_.addParamString(r.name, std::strcmp(r.def, "null") ? r.def : nullptr, r.count, nullptr);
    else if (k == "Vector") params_.addParamVector(r.name, hasNumbers(r.def, 3) ? vec() : Vector{}, r.count, nullptr);
    else if (k == "Color") params_.addParamColor(r.name, hasNumbers(r.def, 3) ? col() : Color{}, r.count, nullptr);
    else if (k == "AColor")
      params_.addParamAColor(r.name, hasNumbers(r.def, 4) ? AColor{col(), n[3]} : AColor{}, r.count, nullptr);
    else if (k == "Matrix") params_.addParamMatrix(r.name, Matrix::identity(), r.count, nullptr);
    else if (k == "Transform") params_.addParamTransform(r.name, 1, Transform{Matrix::identity(), {}}, r.count, nullptr);
    else if (k == "Plugin") params_.addParamPlugin(r.name, std::strtoull(r.def, nullptr, 10), r.count, nullptr);
    else if (k == "Texture" && hasNumbers(r.def, 4)) params_.addParamTexture(r.name, AColor{col(), n[3]}, r.count, nullptr);
    else if (k == "Texture") params_.addParamTexture(r.name, r.count, nullptr);
    else if (k == "TextureFloat" && hasNumbers(r.def, 1)) params_.addParamTextureFloat(r.name, n[0], r.count, nullptr);
    else if (k == "TextureFloat") params_.addParamTextureFloat(r.name, r.count, nullptr);
    else if (k == "TextureInt") params_.addParamTextureInt(r.name, std::atoi(r.def), r.count, nullptr);
    else if (k == "TextureVector") params_.addParamTextureVector(r.name, r.count, nullptr);
    else if (k == "TextureTransform") params_.addParamTextureTransform(r.name, r.count, nullptr);
    else if (k == "TextureMatrix") params_.addParamTextureMatrix(r.name, Matrix::identity(), r.count, nullptr);
    else if (k == "ParamType12") params_.addParam(r.name, kParamList, r.count, nullptr);
    else if (k == "OutputTexture") params_.addOutputParamTexture(r.name, nullptr);
    else if (k == "OutputTextureFloat") params_.addOutputParamTextureFloat(r.name, nullptr);
    else if (k == "OutputTextureInt") params_.addOutputParamTextureInt(r.name, nullptr);
    else if (k == "OutputTextureVector") params_.addOutputParamTextureVector(r.name, nullptr);
    else if (k == "OutputTextureTransform") params_.addOutputParamTextureTransform(r.name, nullptr);
  }

  uint64_t getPluginID() const override { return id_; }
  Plugin* newPlugin(void*) override { return new CataloguePlugin(this, kinds_); }
  bool supportsInterface(uint64_t id) const override { return id == kKeloPluginInterfaceId; }
  const char* getName() const override { return type_; }
  const char* getMetaInfo() const override { return ""; }
  const char* getAliases() const override { return nullptr; }

 private:
  const char* type_;
  uint64_t id_;
  std::vector<uint64_t> kinds_;
  KeloParameterListDesc params_;
};

CatalogueTypes::CatalogueTypes(PluginManager* manager) : manager_(manager) {
  for (const Row& row : kRows) {
    if (descs_.empty() || std::strcmp(descs_.back()->getName(), row.type) != 0) {
      descs_.push_back(std::make_unique<CatalogueDesc>(row.type, row.typeId, row.kinds));
    }
    descs_.back()->declare(row);
  }
  for (auto& desc : descs_) manager_->registerPluginDesc(desc.get(), nullptr);
}

CatalogueTypes::~CatalogueTypes() {
  manager_->deleteAllPlugins();
  for (auto& desc : descs_) manager_->unregisterPluginDesc(desc.get(), nullptr);
}

}  // namespace testing_kelo
