/*
 * Connects the `.usda` reader and writer to the layer file format registry: one stateless object
 * is registered under both names, and its methods forward to readUsda and writeUsda.
 */
#include "usd/layer_formats.h"
#include "usdsupport/usda.h"

namespace KeloUsdSupport {

namespace {

class UsdaFormat final : public pellorn::usd::LayerFileFormat {
public:
    bool Read(const std::string& text, const std::string& displayName, pxr::SdfData& data,
              std::string* error) const override {
        return readUsda(text, displayName, data, error);
    }
    bool Write(const pxr::SdfData& data, const std::string& comment, std::string* text) const override {
        *text = writeUsda(data, comment);
        return true;
    }
};

}  // namespace

void registerUsdaFormat() {
    const auto format = std::make_shared<const UsdaFormat>();
    pellorn::usd::RegisterLayerFileFormat("usda", format);
    // Binary data arriving under this name is turned down by readUsda's check of the first bytes.
    pellorn::usd::RegisterLayerFileFormat("usd", format);
}

}  // namespace KeloUsdSupport
