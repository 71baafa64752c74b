# Fails when a file of a layer includes a project header from a folder that
# layer may not use. Run by the build (cmake/layers.cmake) with
#   cmake -DROOT=<source dir> -DTABLE=<build dir>/layers.txt -P check_layers.cmake
# Each line of TABLE is "<layer> <folder>: <allowed folder>...".

cmake_minimum_required(VERSION 3.25)

file(STRINGS ${TABLE} lines)
set(faults "")
foreach(line ${lines})
  string(REGEX MATCH "^([^ ]+) ([^:]+): (.*)$" _ "${line}")
  set(layer ${CMAKE_MATCH_1})
  set(dir ${CMAKE_MATCH_2})
  string(REPLACE " " ";" allowed "${CMAKE_MATCH_3}")
  # Header folders are named from src/backend; layer folders from the root.
  set(allowed_headers "")
  foreach(a ${allowed})
    string(REGEX REPLACE "^src/backend/" "" a "${a}")
    list(APPEND allowed_headers ${a})
  endforeach()
  file(GLOB files ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.hpp)
  foreach(f ${files})
    file(STRINGS ${f} includes REGEX "^#include \"")
    foreach(inc ${includes})
      string(REGEX MATCH "^#include \"([^\"]+)\"" _ "${inc}")
      get_filename_component(inc_dir "${CMAKE_MATCH_1}" DIRECTORY)
      if(NOT inc_dir IN_LIST allowed_headers)
        file(RELATIVE_PATH rel ${ROOT} ${f})
        string(JOIN ", " may_use ${allowed_headers})
        list(APPEND faults "${rel} (${layer}) includes \"${CMAKE_MATCH_1}\"; ${layer} may use only ${may_use}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  string(JOIN "\n  " text ${faults})
  message(FATAL_ERROR "Layer check failed:\n  ${text}")
endif()
