# The property object classes, generated from their key tables at build time.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(pellorn_generate_props class table base)
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/props/generate_props.py)
  set(keys ${CMAKE_CURRENT_SOURCE_DIR}/props/keys/${table})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/props/${base})
  add_custom_command(
    OUTPUT ${out}.h ${out}.cpp
    COMMAND Python3::Interpreter ${script} ${keys} ${class} ${out}
    DEPENDS ${script} ${keys}
    COMMENT "Generating ${class} from ${table}"
    VERBATIM)
  target_sources(pellorn_lib PRIVATE ${out}.h ${out}.cpp)
endfunction()

pellorn_generate_props(AppProps appprops.tsv app_props)
pellorn_generate_props(SceneProps sceneprops.tsv scene_props)
