# The server's code as layers: one static library per folder of src/backend,
# linked only to the layers it may use. wo_layer() records each layer's
# folder and allowed layers, and wo_layer_check() checks at build time (and as
# a test) that every file includes only headers of its own layer and of the
# layers below it, so the platform never reaches into the application.
#
#   wo_layer(NAME DIR src/backend/<folder> [USES layer...] [LIBS external...])

set_property(GLOBAL PROPERTY WO_LAYERS "")

function(wo_layer name)
  cmake_parse_arguments(ARG "" "DIR" "USES;LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(sources OR ARG_EXTRA_SOURCES)
    add_library(${name} STATIC ${sources} ${ARG_EXTRA_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR}/src/backend)
  target_link_libraries(${name} ${scope} ${ARG_USES} ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY WO_LAYERS ${name})
  set_property(GLOBAL PROPERTY WO_LAYER_DIR_${name} ${ARG_DIR})
  set_property(GLOBAL PROPERTY WO_LAYER_USES_${name} ${ARG_USES})
endfunction()

# The folders a layer's files may include from: its own and those of every
# layer it uses, directly or through another.
function(wo_layer_reach name out)
  get_property(dir GLOBAL PROPERTY WO_LAYER_DIR_${name})
  set(reach ${dir})
  get_property(uses GLOBAL PROPERTY WO_LAYER_USES_${name})
  foreach(used ${uses})
    wo_layer_reach(${used} sub)
    list(APPEND reach ${sub})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# Writes the table the check reads ("folder: allowed folders" per line) and
# adds the check as part of the build and as the test layers_check.
function(wo_layer_check)
  get_property(layers GLOBAL PROPERTY WO_LAYERS)
  set(table "")
  set(files "")
  foreach(name ${layers})
    get_property(dir GLOBAL PROPERTY WO_LAYER_DIR_${name})
    wo_layer_reach(${name} reach)
    string(JOIN " " reach_text ${reach})
    string(APPEND table "${name} ${dir}: ${reach_text}\n")
    file(GLOB layer_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.hpp)
    list(APPEND files ${layer_files})
  endforeach()
  set(table_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(WRITE ${table_file} "${table}")
  set(command ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DTABLE=${table_file}
      -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
  set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${command}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files} ${table_file} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking the layers' includes")
  add_custom_target(layers_check ALL DEPENDS ${stamp})
  set(WO_LAYER_CHECK_COMMAND ${command} PARENT_SCOPE)
endfunction()
