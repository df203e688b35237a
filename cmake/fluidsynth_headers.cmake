# FLUIDSYNTH_INCLUDE_DIRS: where the synthesizer's headers are (runtime/platform/synth_midi.cpp
# includes them and opens the library itself with dlopen, so nothing is linked). Natively
# through pkg-config; a cross build uses the build machine's headers, which hold no machine
# word sizes, through a folder of its own that holds only them (the rest of /usr/include
# must stay out of a cross build's search path).
if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(FLUIDSYNTH REQUIRED fluidsynth)
  return()
endif()
find_path(ZELK_HOST_FLUIDSYNTH_H fluidsynth.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZELK_HOST_FLUIDSYNTH_H)
  message(FATAL_ERROR "the synthesizer's headers are missing (Debian: libfluidsynth-dev)")
endif()
set(FLUIDSYNTH_INCLUDE_DIRS ${CMAKE_BINARY_DIR}/fluidsynth-include)
file(MAKE_DIRECTORY ${FLUIDSYNTH_INCLUDE_DIRS})
file(CREATE_LINK ${ZELK_HOST_FLUIDSYNTH_H}/fluidsynth.h ${FLUIDSYNTH_INCLUDE_DIRS}/fluidsynth.h SYMBOLIC)
file(CREATE_LINK ${ZELK_HOST_FLUIDSYNTH_H}/fluidsynth ${FLUIDSYNTH_INCLUDE_DIRS}/fluidsynth SYMBOLIC)
