# Fails when a source file includes a header from a folder its layer may not use.
# Usage: cmake -DSOURCE_DIR=<checkout> -P check_layers.cmake
#
# The layers, bottom up, each with the folders its files may include from. The libraries of
# the runtime link in the same order (runtime/CMakeLists.txt); the hosts (runtime/headless, runtime/web,
# runtime/shell) sit on top and may use everything.
set(layers
  "common: common"
  "compiler: common compiler"
  "assembler: common assembler"
  "runtime/numeric: runtime/numeric"
  "runtime/display: common runtime/display"
  "runtime/world: common runtime/numeric runtime/display runtime/world"
  "runtime/vm: common runtime/numeric runtime/display runtime/world runtime/vm"
  "runtime/platform: common runtime/numeric runtime/display runtime/world runtime/vm runtime/platform"
  "runtime/run: common compiler assembler runtime/numeric runtime/display runtime/world runtime/vm runtime/run")
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<checkout> -P check_layers.cmake")
endif()

set(problems "")
set(checked 0)
foreach(layer IN LISTS layers)
  string(REGEX MATCH "^([^:]+): (.*)$" _ "${layer}")
  set(folder "${CMAKE_MATCH_1}")
  set(allowedText "${CMAKE_MATCH_2}")
  string(REPLACE " " ";" allowed "${allowedText}")
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    string(APPEND problems "  ${folder}: no sources found\n")
  endif()
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      if(NOT header MATCHES "/")
        continue()  # a header beside the file
      endif()
      set(ok FALSE)
      foreach(prefix IN LISTS allowed)
        string(LENGTH "${prefix}/" length)
        string(SUBSTRING "${header}" 0 ${length} start)
        if(start STREQUAL "${prefix}/")
          set(ok TRUE)
          break()
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND problems "  ${source} includes ${header}: ${folder} may include only from ${allowedText}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "a lower layer includes a higher one:\n${problems}")
endif()
message(STATUS "layers: ${checked} files include only from their own layer and the layers below")
