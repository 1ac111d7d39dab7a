// The fixed names of the Hydra translation and of render variables, each
// set built on first use and published once.
#pragma once

#include <hdKelo/token_set.h>
#include <hdKelo/tokens.h>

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

#define KELO_USD_RENDER_VAR_TOKENS(X)                                                        \
    X(primvars_st, "primvars:st")                                                            \
    X(aov_name, "driver:parameters:aov:name")                                                \
    X(aov_format, "driver:parameters:aov:format")                                            \
    X(aov_clearValue, "driver:parameters:aov:clearValue")                                    \
    X(aov_kelo_cryptomatte, "driver:parameters:aov:kelo:cryptomatte")                        \
    X(aov_cryptomatte, "driver:parameters:aov:cryptomatte")                                  \
    X(aov_kelo_cryptomatte_num_level, "driver:parameters:aov:kelo:cryptomatte:num_level")    \
    X(sourceType, "sourceType")                                                              \
    X(sourceName, "sourceName")                                                              \
    X(dataType, "dataType")                                                                  \
    X(raw, "raw")                                                                            \
    X(lpe, "lpe")                                                                            \
    X(primvar, "primvar")                                                                    \
    X(C_any, "C.*")                                                                          \
    X(extratex, "extratex")

HD_KELO_DECLARE_TOKEN_SET(KeloUsdHydraTokens, KELO_USD_HYDRA_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(KeloUsdRenderVarTokens, KELO_USD_RENDER_VAR_TOKENS)
