/*
 * Builds lookup tables, as the program starts, from shader type to the parameters that need
 * special handling, and finds bracketed tags in file paths. Two accessors hand out references to
 * tables that stay constant after construction. The tables and the tag pattern are namespace-scope
 * objects, so code that runs during another unit's static initialisation can't count on them being
 * built.
 */
#include "usdprovider/shading_vocabulary.h"

#include "immortal_token.h"

#include <utility>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

const HdKeloShaderTypeTokensType HdKeloShaderTypeTokens;
const HdKeloHandledParamsType HdKeloHandledParams;
const std::regex HdKeloFileTagPattern{"<([^>]*)>", std::regex::ECMAScript};

namespace {

using UserAttributeMap = std::unordered_map<TfToken, TfToken, TfToken::HashFunctor>;

UserAttributeMap buildUserAttributeParams() {
    const std::vector<std::pair<const char*, const char*>> entries{
        {"TexPatternID", "user_attribute"},       {"TexUserColor", "user_attribute"},
        {"TexUserInteger", "user_attribute"},     {"TexUserScalar", "user_attribute"},
        {"TexTriPlanar", "random_user_attribute"}, {"TexDirt", "user_attribute"},
        {"UVWGenMayaPlace2dTexture", "uv_set_name"}, {"TexMulti", "random_user_attr_name"}};
    UserAttributeMap map;
    // A repeated type would keep its first parameter.
    for (const auto& [type, param] : entries) map.try_emplace(immortal(type), immortal(param));
    return map;
}

const UserAttributeMap userAttributeParams = buildUserAttributeParams();

// MtlWrapper names its input base_material where the others use base_mtl, so a caller has to look
// the name up by type.
const std::unordered_map<std::string, HdKeloStringSet> materialInputParams{
    {"MtlRenderStats", {"base_mtl"}},
    {"MtlMaterialID", {"base_mtl"}},
    {"MtlRoundEdges", {"base_mtl"}},
    {"MtlWrapper", {"base_material"}},
    {"MtlOverride", {"base_mtl", "gi_mtl", "reflect_mtl", "refract_mtl", "shadow_mtl"}}};

}  // namespace

const UserAttributeMap& HdKeloUserAttributeParams() { return userAttributeParams; }
const std::unordered_map<std::string, HdKeloStringSet>& HdKeloMaterialInputParams() { return materialInputParams; }

// The tag is the text between the brackets: "wall.<UDIM>.exr" gives "UDIM". A tag that occurs
// twice is returned once, and a path without brackets gives an empty set.
std::set<TfToken> findHdKeloFileTags(const std::string& path) {
    std::set<TfToken> tags;
    for (std::sregex_iterator match(path.begin(), path.end(), HdKeloFileTagPattern), end; match != end; ++match)
        tags.insert(TfToken((*match)[1].str()));
    return tags;
}
