# GoogleTest: the installed package on the build machine; for a cross build, built from the
# sources Debian's googletest package installs (/usr/src/googletest) with the target's compiler.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()
set(ZELK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
if(NOT EXISTS ${ZELK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "a cross build's tests need GoogleTest's sources in ${ZELK_GOOGLETEST_SOURCE} (Debian: googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)  # the tests use GoogleTest only
set(gtest_disable_pthreads ${EMSCRIPTEN} CACHE BOOL "" FORCE)
add_subdirectory(${ZELK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(library gtest gtest_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
