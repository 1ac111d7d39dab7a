// The names the Hydra delegate compares against, as token sets. Each set is
// built on first use from any thread and then never changes; tokens compare
// by identity. Every set also lists all of its tokens in member order.
#pragma once

#include "hdKelo/token_set.h"
#include "pxr/base/tf/token.h"

#include <vector>

// A row pairs a C++ member name with the exact text of its token. The list is a macro over X, so
// it yields nothing until something supplies X. The pair is needed because an identifier cannot
// hold a colon: `houdiniFps` stands for "houdini:fps" and `keloFps` for "kelo:fps", two different
// tokens. Text matches as a whole and by case, so "randomSeed" would not equal "randomseed". Each
// row but the last needs its backslash, or the list ends early. A // comment between rows would
// swallow the rows below it, since lines are joined before comments are removed.
#define HD_KELO_RENDER_SETTING_TOKENS(X)                                       \
    X(volumeRaymarchingStepSize, "volumeRaymarchingStepSize")                  \
    X(volumeRaymarchingStepSizeLighting, "volumeRaymarchingStepSizeLighting")  \
    X(domeLightCameraVisibility, "domeLightCameraVisibility")                  \
    X(bprimHoudiniFieldAsset, "bprimHoudiniFieldAsset")                        \
    X(cropWindow, "cropWindow")                                                \
    X(dataWindowNDC, "dataWindowNDC")                                          \
    X(overscan, "overscan")                                                    \
    X(pixelAspectRatio, "pixelAspectRatio")                                    \
    X(randomseed, "randomseed")                                                \
    X(renderCameraPath, "renderCameraPath")                                    \
    X(renderMode, "renderMode")                                                \
    X(resolution, "resolution")                                                \
    X(usdFilename, "usdFilename")                                              \
    X(usdFileTimeStamp, "usdFileTimeStamp")                                    \
    X(usdSettingsPrim, "usdSettingsPrim")                                      \
    X(stageMetersPerUnit, "stageMetersPerUnit")                                \
    X(disableMotionBlur, "disableMotionBlur")                                  \
    X(instantaneousShutter, "instantaneousShutter")                            \
    X(viewerMouseClick, "viewerMouseClick")                                    \
    X(batchCommandLine, "batchCommandLine")                                    \
    X(huskDelegateOptions, "huskDelegateOptions")                              \
    X(delegateRenderProducts, "delegateRenderProducts")                        \
    X(houdiniFps, "houdini:fps")                                               \
    X(houdiniFrame, "houdini:frame")                                           \
    X(keloFps, "kelo:fps")                                                     \
    X(keloFrame, "kelo:frame")                                                 \
    X(shutterClose, "shutter:close")                                           \
    X(shutterOpen, "shutter:open")                                             \
    X(aspectRatioConformPolicy, "aspectRatioConformPolicy")                    \
    X(adjustApertureHeight, "adjustApertureHeight")                            \
    X(adjustApertureWidth, "adjustApertureWidth")                              \
    X(adjustPixelAspectRatio, "adjustPixelAspectRatio")                        \
    X(cropAperture, "cropAperture")                                            \
    X(expandAperture, "expandAperture")                                        \
    X(karmaGlobalBackgroundIprfilter, "karma:global:background_iprfilter")

// The spellings follow no single pattern, so the text cannot be worked out from the member name.
// `displaceCurvesAmount` and `displaceCurvesDir` use a "kelo_" prefix with an underscore,
// `faceMtlIDs` uses "kelo:" with a colon, and the other rows have no prefix. None of them includes
// "primvars:", so a full USD attribute name such as "primvars:st" does not equal the token "st".
// "st" and "uv" also appear in `primvarNameTokens`; equal text gives equal tokens, so either set's
// member can be compared with the other's.
#define HD_KELO_PRIMVAR_TOKENS(X)                                    \
    X(creaseweight, "creaseweight")                                  \
    X(normals, "normals")                                            \
    X(openvdbAsset, "openvdbAsset")                                  \
    X(rest, "rest")                                                  \
    X(rnml, "rnml")                                                  \
    X(st, "st")                                                      \
    X(uv, "uv")                                                      \
    X(map, "map")                                                    \
    X(displaceCurvesAmount, "kelo_displace_curves_amount")           \
    X(displaceCurvesDir, "kelo_displace_curves_dir")                 \
    X(faceMtlIDs, "kelo:face_mtlIDs")

// Most rows are "kelo:ObjProperties_" followed by the member name, but the last two break the
// pattern. `camera_visibility` belongs to MtlRenderStats and has the same text as the member of
// that name in `renderStatsAttributeTokens`, so the two tokens are equal and must be changed
// together. `lpe_label` has no type part at all. It also differs from
// `rendererAttributeNameTokens`, where the same member name holds "lpe_label" without the "kelo:"
// prefix; swapping one set for the other still compiles but no longer matches.
#define HD_KELO_OBJ_PROPERTIES_TOKENS(X)                                      \
    X(objectID, "kelo:ObjProperties_objectID")                                \
    X(sssID, "kelo:ObjProperties_sssID")                                      \
    X(renderable, "kelo:ObjProperties_renderable")                            \
    X(nsamples, "kelo:ObjProperties_nsamples")                                \
    X(velocity, "kelo:ObjProperties_velocity")                                \
    X(instance_velocity, "kelo:ObjProperties_instance_velocity")              \
    X(geometry_type, "kelo:ObjProperties_geometry_type")                      \
    X(rayserver_instancer, "kelo:ObjProperties_rayserver_instancer")          \
    X(camera_visibility, "kelo:MtlRenderStats_camera_visibility")             \
    X(lpe_label, "kelo:lpe_label")

// Every text here is "kelo:Toon_" plus the member name, which is the first spelling
// `getNamespacedAttribute` tries: prefix "kelo", type "Toon" and parameter "on" give
// "kelo:Toon_on". Its fallback, "kelo:Toon:on", is a different token, so the name of an attribute
// found that way does not compare equal to a member of this set. `on` is also not the setting key
// "kelo:SettingsToon_on". Compare whole tokens rather than prefixes, because some names begin with
// another one, as `opacity_tex` does with `opacity`.
#define HD_KELO_TOON_TOKENS(X)                                 \
    X(on, "kelo:Toon_on")                                      \
    X(lineColor_tex, "kelo:Toon_lineColor_tex")                \
    X(lineWidth_tex, "kelo:Toon_lineWidth_tex")                \
    X(widthType, "kelo:Toon_widthType")                        \
    X(innerLineControl, "kelo:Toon_innerLineControl")          \
    X(lineWidthInner_tex, "kelo:Toon_lineWidthInner_tex")      \
    X(lineColorInner_tex, "kelo:Toon_lineColorInner_tex")      \
    X(opacity, "kelo:Toon_opacity")                            \
    X(opacity_tex, "kelo:Toon_opacity_tex")                    \
    X(compensateExposure, "kelo:Toon_compensateExposure")      \
    X(hideInnerEdges, "kelo:Toon_hideInnerEdges")              \
    X(materialEdges, "kelo:Toon_materialEdges")                \
    X(toonChannelsOnly, "kelo:Toon_toonChannelsOnly")          \
    X(normalThreshold, "kelo:Toon_normalThreshold")            \
    X(overlapThreshold, "kelo:Toon_overlapThreshold")          \
    X(outerOverlapThreshold, "kelo:Toon_outerOverlapThreshold") \
    X(minDepth, "kelo:Toon_minDepth")                          \
    X(maxDepth, "kelo:Toon_maxDepth")                          \
    X(doSecondaryRays, "kelo:Toon_doSecondaryRays")            \
    X(traceBias, "kelo:Toon_traceBias")                        \
    X(distortion_tex, "kelo:Toon_distortion_tex")

// These are bare type names with no "kelo:" prefix, and the member name repeats the text exactly.
// Several differ by one word only: "KeloGeomHair" and "KeloGeomMayaHair" are separate types, as
// are "KeloGeomStaticMesh" and "KeloGeomMeshFile", so a search for "Hair" or "Mesh" inside the
// name cannot tell them apart. "KeloUsd" is the one entry without "KeloGeom" in front, which
// matters to code that walks the whole list and expects geometry types.
#define HD_KELO_PRIM_TYPE_TOKENS(X)                  \
    X(KeloUsd, "KeloUsd")                            \
    X(KeloGeomStaticMesh, "KeloGeomStaticMesh")      \
    X(KeloGeomMeshFile, "KeloGeomMeshFile")          \
    X(KeloGeomMayaHair, "KeloGeomMayaHair")          \
    X(KeloGeomHair, "KeloGeomHair")

// Test for a light by membership in this set, not by the start of its name. Seven of the nine
// names begin with "KeloLight", but "KeloMayaLightDirect" and "KeloSunLight" do not, so a prefix
// test would miss both. Such a test would also accept names that are not listed here. A light type
// added to this list becomes part of the set's list of all tokens, so a loop over that list picks
// it up without further change, while code that names members one by one does not.
#define HD_KELO_LIGHT_TYPE_TOKENS(X)                 \
    X(KeloLightRectangle, "KeloLightRectangle")      \
    X(KeloLightSpot, "KeloLightSpot")                \
    X(KeloLightAmbient, "KeloLightAmbient")          \
    X(KeloLightOmni, "KeloLightOmni")                \
    X(KeloLightDome, "KeloLightDome")                \
    X(KeloLightIES, "KeloLightIES")                  \
    X(KeloLightMesh, "KeloLightMesh")                \
    X(KeloMayaLightDirect, "KeloMayaLightDirect")    \
    X(KeloSunLight, "KeloSunLight")

// The first row is unlike the rest: it holds the bare type name "SettingsCameraDof", while the
// others hold full attribute names built from it, such as "kelo:" + "SettingsCameraDof" +
// "_aperture". A loop over all tokens of the set therefore meets the type name at index 0 and the
// attributes from index 1 on. `on` has the same text as `SettingsCameraDof_on` in the setting
// keys, so those two tokens are equal. If only one of the strings is edited, they silently stop
// matching each other.
#define HD_KELO_CAMERA_DOF_TOKENS(X)                            \
    X(SettingsCameraDof, "SettingsCameraDof")                   \
    X(on, "kelo:SettingsCameraDof_on")                          \
    X(aperture, "kelo:SettingsCameraDof_aperture")              \
    X(center_bias, "kelo:SettingsCameraDof_center_bias")        \
    X(focal_dist, "kelo:SettingsCameraDof_focal_dist")          \
    X(sides_on, "kelo:SettingsCameraDof_sides_on")              \
    X(sides_num, "kelo:SettingsCameraDof_sides_num")            \
    X(rotation, "kelo:SettingsCameraDof_rotation")              \
    X(anisotropy, "kelo:SettingsCameraDof_anisotropy")          \
    X(subdivs, "kelo:SettingsCameraDof_subdivs")

// Every key starts with "kelo:", and the member name is the remaining text with any colon turned
// into an underscore. That cannot be reversed: `geom_ignore_subdivision_scheme` is
// "kelo:geom:ignore_subdivision_scheme", yet `SettingsOptions_geom_displacement` has no second
// colon in its text. Take the string from the token and never rebuild it from the member name. Two
// rows put their string on a second line; each is still one X call, because the arguments run on
// to the closing bracket, and both lines need their backslash.
#define HD_KELO_SETTING_KEY_TOKENS(X)                                                              \
    X(render_device, "kelo:render_device")                                                         \
    X(gpu_add_cpu, "kelo:gpu:add_cpu")                                                             \
    X(render_export_mode, "kelo:render_export_mode")                                               \
    X(render_export_filepath, "kelo:render_export_filepath")                                       \
    X(use_production_mode, "kelo:use_production_mode")                                             \
    X(filter_primvars, "kelo:filter_primvars")                                                     \
    X(dr_enabled, "kelo:dr_enabled")                                                               \
    X(dr_hosts, "kelo:dr_hosts")                                                                   \
    X(dr_host_port, "kelo:dr_host_port")                                                           \
    X(dr_use_local, "kelo:dr_use_local")                                                           \
    X(img_file_path, "kelo:img_file_path")                                                         \
    X(SettingsOutput_img_deepFile, "kelo:SettingsOutput_img_deepFile")                             \
    X(OutputDeepWriter_file, "kelo:OutputDeepWriter_file")                                         \
    X(resumable_rendering, "kelo:resumable_rendering")                                             \
    X(resumable_rendering_autosave_interval, "kelo:resumable_rendering_autosave_interval")         \
    X(resumable_rendering_delete_on_success, "kelo:resumable_rendering_delete_on_success")         \
    X(resumable_rendering_output_file_name, "kelo:resumable_rendering_output_file_name")           \
    X(SettingsColorMapping_color_space, "kelo:SettingsColorMapping_color_space")                   \
    X(SettingsOptions_geom_export_hair, "kelo:SettingsOptions_geom_export_hair")                   \
    X(SettingsOptions_geom_export_particles, "kelo:SettingsOptions_geom_export_particles")         \
    X(SettingsOptions_geom_export_proxy, "kelo:SettingsOptions_geom_export_proxy")                 \
    X(SettingsOptions_geom_export_proxy_mesh, "kelo:SettingsOptions_geom_export_proxy_mesh")       \
    X(SettingsOptions_geom_export_subdivision, "kelo:SettingsOptions_geom_export_subdivision")     \
    X(SettingsOptions_geom_displacement, "kelo:SettingsOptions_geom_displacement")                 \
    X(SettingsImageSampler_filter_type, "kelo:SettingsImageSampler_filter_type")                   \
    X(SettingsImageSampler_filter_size, "kelo:SettingsImageSampler_filter_size")                   \
    X(SettingsCameraDof_on, "kelo:SettingsCameraDof_on")                                           \
    X(SettingsMotionBlur_on, "kelo:SettingsMotionBlur_on")                                         \
    X(SettingsToon_on, "kelo:SettingsToon_on")                                                     \
    X(SettingsOptions_light_disableSelfIllumination,                                               \
      "kelo:SettingsOptions_light_disableSelfIllumination")                                        \
    X(SettingsOptions_mtl_doMaps, "kelo:SettingsOptions_mtl_doMaps")                               \
    X(misc_OverrideThreadCount, "kelo:misc_OverrideThreadCount")                                   \
    X(BakeView_enabled, "kelo:BakeView_enabled")                                                   \
    X(BakeView_objects, "kelo:BakeView_objects")                                                   \
    X(BakeView_uv_attr, "kelo:BakeView_uv_attr")                                                   \
    X(SettingsEnvironment_bg_tex, "kelo:SettingsEnvironment_bg_tex")                               \
    X(SettingsEnvironment_gi_tex, "kelo:SettingsEnvironment_gi_tex")                               \
    X(SettingsEnvironment_num_environment_objects,                                                 \
      "kelo:SettingsEnvironment_num_environment_objects")                                          \
    X(SettingsEnvironment_reflect_tex, "kelo:SettingsEnvironment_reflect_tex")                     \
    X(SettingsEnvironment_refract_tex, "kelo:SettingsEnvironment_refract_tex")                     \
    X(SettingsEnvironment_secondary_matte_tex, "kelo:SettingsEnvironment_secondary_matte_tex")     \
    X(detect_geo_copies, "kelo:detect_geo_copies")                                                 \
    X(unpack_instancers, "kelo:unpack_instancers")                                                 \
    X(geom_ignore_subdivision_scheme, "kelo:geom:ignore_subdivision_scheme")                       \
    X(geom_subdivision_scheme_subdiv_level, "kelo:geom:subdivision_scheme_subdiv_level")           \
    X(post_translate_script, "kelo:post_translate_script")

// Only the first two rows carry the "kelo:" prefix; the others are short plain words. `kelo` is
// the word "kelo" alone, without a colon, so it equals a name that is exactly that and does not
// match names that merely start with "kelo:". Letter case counts here too: `filePath` is camel
// case in both the member and the text, unlike the underscore style of `renderer_ptr` and
// `is_top_level`.
#define HD_KELO_DELEGATE_TOKENS(X)          \
    X(renderer_ptr, "kelo:renderer_ptr")    \
    X(is_top_level, "kelo:is_top_level")    \
    X(filePath, "filePath")                 \
    X(mtlx, "mtlx")                         \
    X(mdl, "mdl")                           \
    X(kelo, "kelo")

// Every text is "kelo:kfb:" plus the member name, with a colon between group and parameter where
// the toon and camera sets have an underscore. In `getNamespacedAttribute` this is the second
// spelling: prefix "kelo", type "kfb" and parameter "apply_cc" try "kelo:kfb_apply_cc" first and
// then "kelo:kfb:apply_cc". Keep the colon when adding a row, since a token with an underscore in
// its place is a different name and would not match.
#define HD_KELO_FRAME_BUFFER_TOKENS(X)                        \
    X(settings_dir, "kelo:kfb:settings_dir")                  \
    X(settings_file_name, "kelo:kfb:settings_file_name")      \
    X(history_dir, "kelo:kfb:history_dir")                    \
    X(show_in_batch, "kelo:kfb:show_in_batch")                \
    X(apply_cc, "kelo:kfb:apply_cc")                          \
    X(show_kfb, "kelo:kfb:show_kfb")

// These names live under "karma:object:" instead of "kelo:", so code that filters attributes by
// the "kelo:" prefix passes them over. The member is only the last part of the name: `vblur`
// stands for "karma:object:vblur", and a bare "vblur" does not equal it. The other "karma:" name
// in this header is a global one and sits with the render settings.
#define HD_KELO_KARMA_OBJECT_TOKENS(X)             \
    X(holdoutmode, "karma:object:holdoutmode")     \
    X(vblur, "karma:object:vblur")

// The primvar names Hydra and the renderer spell differently.
#define HD_KELO_PRIMVAR_NAME_TOKENS(X)  \
    X(st, "st")                         \
    X(uv, "uv")                         \
    X(Cd, "Cd")                         \
    X(Alpha, "Alpha")                   \
    X(displayColor, "displayColor")     \
    X(displayAlpha, "displayAlpha")     \
    X(displayOpacity, "displayOpacity")

// Primvars that carry per-object visibility switches, index for index the
// attributes of `renderStatsAttributeTokens`.
#define HD_KELO_VISIBILITY_PRIMVAR_TOKENS(X)                            \
    X(camera_visibility, "kelo_camera_visibility")                      \
    X(gi_visibility, "kelo_gi_visibility")                              \
    X(visibility, "kelo_visibility")                                    \
    X(reflections_visibility, "kelo_reflections_visibility")            \
    X(refractions_visibility, "kelo_refractions_visibility")            \
    X(shadows_visibility, "kelo_shadows_visibility")                    \
    X(generate_gi, "kelo_generate_gi")                                  \
    X(receive_gi, "kelo_receive_gi")                                    \
    X(gen_gi_mult, "kelo_gen_gi_mult")                                  \
    X(rec_gi_mult, "kelo_rec_gi_mult")                                  \
    X(generate_caust, "kelo_generate_caust")                            \
    X(receive_caust, "kelo_receive_caust")                              \
    X(caust_mult, "kelo_caust_mult")

// The subdivision and displacement attributes a mesh prim may carry over
// its material's settings.
#define HD_KELO_DISPLACEMENT_ATTRIBUTE_TOKENS(X)                                     \
    X(interpolateBoundary, "interpolateBoundary")                                    \
    X(displacement_tex, "kelo:GeomDisplacedMesh_displacement_tex")                   \
    X(displ_use, "kelo:GeomDisplacedMesh_displ_use")                                 \
    X(render_as_subdivision, "kelo:GeomDisplacedMesh_render_as_subdivision")         \
    X(type, "kelo:GeomDisplacedMesh_type")                                           \
    X(displacement_amount, "kelo:GeomDisplacedMesh_displacement_amount")             \
    X(displacement_shift, "kelo:GeomDisplacedMesh_displacement_shift")               \
    X(keep_continuity, "kelo:GeomDisplacedMesh_keep_continuity")                     \
    X(water_level, "kelo:GeomDisplacedMesh_water_level")                             \
    X(vector_displacement, "kelo:GeomDisplacedMesh_vector_displacement")             \
    X(map_channel, "kelo:GeomDisplacedMesh_map_channel")                             \
    X(image_width, "kelo:GeomDisplacedMesh_image_width")                             \
    X(cache_normals, "kelo:GeomDisplacedMesh_cache_normals")                         \
    X(object_space_displacement, "kelo:GeomDisplacedMesh_object_space_displacement") \
    X(use_globals, "kelo:GeomDisplacedMesh_use_globals")                             \
    X(view_dep, "kelo:GeomDisplacedMesh_view_dep")                                   \
    X(edge_length, "kelo:GeomDisplacedMesh_edge_length")                             \
    X(max_subdivs, "kelo:GeomDisplacedMesh_max_subdivs")                             \
    X(use_bounds, "kelo:GeomDisplacedMesh_use_bounds")                               \
    X(min_bound, "kelo:GeomDisplacedMesh_min_bound")                                 \
    X(max_bound, "kelo:GeomDisplacedMesh_max_bound")                                 \
    X(static_displacement, "kelo:GeomDisplacedMesh_static_displacement")             \
    X(displace_2d, "kelo:GeomDisplacedMesh_displace_2d")                             \
    X(displace_2d_multi_tile, "kelo:GeomDisplacedMesh_displace_2d_multi_tile")       \
    X(resolution, "kelo:GeomDisplacedMesh_resolution")                               \
    X(precision, "kelo:GeomDisplacedMesh_precision")                                 \
    X(tight_bounds, "kelo:GeomDisplacedMesh_tight_bounds")                           \
    X(filter_texture, "kelo:GeomDisplacedMesh_filter_texture")                       \
    X(filter_blur, "kelo:GeomDisplacedMesh_filter_blur")                             \
    X(preserve_geometry_borders, "kelo:GeomDisplacedMesh_preserve_geometry_borders") \
    X(preserve_map_borders, "kelo:GeomDisplacedMesh_preserve_map_borders")           \
    X(classic_catmark, "kelo:GeomDisplacedMesh_classic_catmark")

// Row order is part of the contract with HD_KELO_VISIBILITY_PRIMVAR_TOKENS: both lists have 13
// rows, and the same index must mean the same switch. Index 6, for example, pairs
// "kelo_generate_gi" with "kelo:VolumeRenderStats_generate_gi". A row inserted, removed or moved
// in one list alone shifts every later pair, and nothing in these lists makes the compiler notice.
// The type part changes on the way: indices 0 to 5 are MtlRenderStats and 6 to 12 are
// VolumeRenderStats, so the attribute name cannot be built from the primvar name with one fixed
// prefix.
#define HD_KELO_RENDER_STATS_ATTRIBUTE_TOKENS(X)                                      \
    X(camera_visibility, "kelo:MtlRenderStats_camera_visibility")                     \
    X(gi_visibility, "kelo:MtlRenderStats_gi_visibility")                             \
    X(visibility, "kelo:MtlRenderStats_visibility")                                   \
    X(reflections_visibility, "kelo:MtlRenderStats_reflections_visibility")           \
    X(refractions_visibility, "kelo:MtlRenderStats_refractions_visibility")           \
    X(shadows_visibility, "kelo:MtlRenderStats_shadows_visibility")                   \
    X(generate_gi, "kelo:VolumeRenderStats_generate_gi")                              \
    X(receive_gi, "kelo:VolumeRenderStats_receive_gi")                                \
    X(gen_gi_mult, "kelo:VolumeRenderStats_gen_gi_mult")                              \
    X(rec_gi_mult, "kelo:VolumeRenderStats_rec_gi_mult")                              \
    X(generate_caust, "kelo:VolumeRenderStats_generate_caust")                        \
    X(receive_caust, "kelo:VolumeRenderStats_receive_caust")                          \
    X(caust_mult, "kelo:VolumeRenderStats_caust_mult")

// The renderer's own names of user attributes.
#define HD_KELO_RENDERER_ATTRIBUTE_NAME_TOKENS(X)           \
    X(Kelo_SSS_SurfaceID, "Kelo_SSS_SurfaceID")             \
    X(Kelo_ObjectID, "Kelo_ObjectID")                       \
    X(lpe_label, "lpe_label")                               \
    X(KELO_EXPORT_NODE_HANDLE, "KELO_EXPORT_NODE_HANDLE")   \
    X(KELO_EXPORT_NODE_NAME, "KELO_EXPORT_NODE_NAME")

// Each line turns one list into a token set with the given name. The list macro is passed by name,
// without brackets, so it is not expanded here and the declaring macro can apply its own X to the
// rows. Its #define must stand above this point. A list without such a line still compiles but
// yields no set, so a new list needs both. Several sets share member names, such as `on`,
// `resolution` and `camera_visibility`, often with different text, so the set name decides which
// token is meant. The list macros stay defined for every file that includes this header.
HD_KELO_DECLARE_TOKEN_SET(HdKeloRenderSettingTokens, HD_KELO_RENDER_SETTING_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloPrimvarTokens, HD_KELO_PRIMVAR_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloObjPropertiesTokens, HD_KELO_OBJ_PROPERTIES_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloToonTokens, HD_KELO_TOON_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloPrimTypeTokens, HD_KELO_PRIM_TYPE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloLightTypeTokens, HD_KELO_LIGHT_TYPE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloCameraDofTokens, HD_KELO_CAMERA_DOF_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloSettingKeyTokens, HD_KELO_SETTING_KEY_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloDelegateTokens, HD_KELO_DELEGATE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloFrameBufferTokens, HD_KELO_FRAME_BUFFER_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(HdKeloKarmaObjectTokens, HD_KELO_KARMA_OBJECT_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(primvarNameTokens, HD_KELO_PRIMVAR_NAME_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(visibilityPrimvarTokens, HD_KELO_VISIBILITY_PRIMVAR_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(displacementAttributeTokens, HD_KELO_DISPLACEMENT_ATTRIBUTE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(renderStatsAttributeTokens, HD_KELO_RENDER_STATS_ATTRIBUTE_TOKENS)
HD_KELO_DECLARE_TOKEN_SET(rendererAttributeNameTokens, HD_KELO_RENDERER_ATTRIBUTE_NAME_TOKENS)

