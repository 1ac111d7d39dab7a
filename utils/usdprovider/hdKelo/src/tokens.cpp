/*
 * Defines the accessor functions of the token sets, each generated from a list macro. The
 * constructor of a set goes through its list, builds a TfToken from each text, stores it in the
 * member of that name and appends it to allTokens in list order. The accessor returns the set from
 * a slot held in a function-local static, which is initialised on the first call, so use does not
 * depend on the initialisation order between source files. A new set needs its list and one more
 * line here.
 */
#include "hdKelo/tokens.h"

#include "hdKelo/token_set.h"

PXR_NAMESPACE_USING_DIRECTIVE

#define HD_KELO_TOKEN_BUILD(name, text) \
    name = TfToken(text);               \
    allTokens.push_back(name);

#define HD_KELO_DEFINE_TOKEN_SET(Set, LIST)                     \
    Set##Type::Set##Type() { LIST(HD_KELO_TOKEN_BUILD) }        \
    const Set##Type& Set() {                                    \
        static HdKelo::TokenSetSlot<Set##Type> slot;            \
        return slot.get();                                      \
    }

HD_KELO_DEFINE_TOKEN_SET(HdKeloRenderSettingTokens, HD_KELO_RENDER_SETTING_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloPrimvarTokens, HD_KELO_PRIMVAR_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloObjPropertiesTokens, HD_KELO_OBJ_PROPERTIES_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloToonTokens, HD_KELO_TOON_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloPrimTypeTokens, HD_KELO_PRIM_TYPE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloLightTypeTokens, HD_KELO_LIGHT_TYPE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloCameraDofTokens, HD_KELO_CAMERA_DOF_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloSettingKeyTokens, HD_KELO_SETTING_KEY_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloDelegateTokens, HD_KELO_DELEGATE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloFrameBufferTokens, HD_KELO_FRAME_BUFFER_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(HdKeloKarmaObjectTokens, HD_KELO_KARMA_OBJECT_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(primvarNameTokens, HD_KELO_PRIMVAR_NAME_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(visibilityPrimvarTokens, HD_KELO_VISIBILITY_PRIMVAR_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(renderStatsAttributeTokens, HD_KELO_RENDER_STATS_ATTRIBUTE_TOKENS)
HD_KELO_DEFINE_TOKEN_SET(rendererAttributeNameTokens, HD_KELO_RENDERER_ATTRIBUTE_NAME_TOKENS)
