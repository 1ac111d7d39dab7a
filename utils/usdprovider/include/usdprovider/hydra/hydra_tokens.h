// The fixed names of the Hydra translation, built on first use and
// published once. Render variables' names are the render channels'
// (`renderVarTokens`).
#pragma once

#include <hdKelo/token_set.h>
#include <hdKelo/tokens.h>

// Each entry pairs a C++ identifier with the text of its token. The two differ where the text
// holds a colon, which an identifier cannot: renderer_ptr stands for "kelo:renderer_ptr",
// houdini_frame for "houdini:frame". Every entry but the last needs its trailing backslash, or the
// list ends early.
#define KELO_USD_HYDRA_TOKENS(X)                                        \
    X(instantaneousShutter, "instantaneousShutter")                     \
    X(stageMetersPerUnit, "stageMetersPerUnit")                         \
    X(RenderSettings, "RenderSettings")                                 \
    X(renderCameraPath, "renderCameraPath")                             \
    X(renderer_ptr, "kelo:renderer_ptr")                                \
    X(is_top_level, "kelo:is_top_level")                                \
    X(houdini_frame, "houdini:frame")                                   \
    X(render_task, "render_task")                                       \
    X(render_channels, "render_channels")                               \
    X(sampling_camera, "sampling_camera")                               \
    X(resolution, "resolution")                                         \
    X(SettingsOutput_img_width, "kelo:SettingsOutput_img_width")        \
    X(SettingsOutput_img_height, "kelo:SettingsOutput_img_height")

// The list goes in by name, without parentheses, so it is not expanded at this point and the
// declaring macro can supply its own X for the pairs.
HD_KELO_DECLARE_TOKEN_SET(KeloUsdHydraTokens, KELO_USD_HYDRA_TOKENS)
