# The declarations of the renderer and post-processing options, generated from
# their catalogue tables at build time.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(pellorn_generate_options table members declare base)
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/kldx/options/generate_options.py)
  set(rows ${CMAKE_CURRENT_SOURCE_DIR}/kldx/options/tables/${table})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/kldx/options/${base})
  add_custom_command(
    OUTPUT ${out}.h ${out}.cpp
    COMMAND Python3::Interpreter ${script} ${rows} ${members} ${declare} ${out}
    DEPENDS ${script} ${rows}
    COMMENT "Generating ${declare} from ${table}"
    VERBATIM)
  target_sources(pellorn_lib PRIVATE ${out}.h ${out}.cpp)
endfunction()

pellorn_generate_options(renderer-options.tsv RendererOptionMembers declareRendererOptionTable
                         renderer_option_table)
pellorn_generate_options(postprocess-options.tsv PostProcessOptionMembers declarePostProcessOptionTable
                         post_process_option_table)
