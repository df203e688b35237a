# Read by cpack (CPACK_PROJECT_CONFIG_FILE) when it packages a cross build: the package's
# Depends from the libraries the programs link, found by dpkg-shlibdeps in the cross
# toolchain's root.
#
# The toolchain's libraries are installed on the build machine as packages of its own
# architecture named NAME-ARCH-cross (libc6-arm64-cross); their shlibs and symbols files name
# either the target's package (libc6:arm64) or the cross package itself, so every name loses
# its cross suffix and its architecture. The C++ runtime's cross package has no symbols file:
# its lowest version is looked up for the newest GLIBCXX version node the programs need in the
# build machine's symbols file of the same library (a version node is brought by the same GCC
# release on every architecture).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CPACK_ZELK_CROSS_PROGRAMS_FILE})
set(architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})

set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/debian/control "Source: zelk\n\nPackage: zelk\nArchitecture: ${architecture}\n")
execute_process(COMMAND dpkg-shlibdeps -O -l${CPACK_ZELK_CROSS_ROOT}/lib ${ZELK_PACKAGED_PROGRAMS}
                WORKING_DIRECTORY ${work} OUTPUT_VARIABLE found ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps on ${ZELK_PACKAGED_PROGRAMS} failed:\n${errors}")
endif()
set(depends "${CMAKE_MATCH_1}")
string(REPLACE "-${architecture}-cross" "" depends "${depends}")
string(REPLACE ":${architecture}" "" depends "${depends}")

# libstdc++6 with no version: the lowest that has every GLIBCXX version node the programs use.
if(depends MATCHES "(^|, )libstdc\\+\\+6(,|$)")
  set(newest "")
  foreach(program ${ZELK_PACKAGED_PROGRAMS})
    execute_process(COMMAND ${CPACK_ZELK_CROSS_READELF} --version-info --wide ${program}
                    OUTPUT_VARIABLE versions RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CPACK_ZELK_CROSS_READELF} cannot read ${program}")
    endif()
    string(REGEX MATCHALL "GLIBCXX_[0-9.]+" nodes "${versions}")
    foreach(node ${nodes})
      string(REPLACE "GLIBCXX_" "" number ${node})
      if(newest STREQUAL "" OR number VERSION_GREATER newest)
        set(newest ${number})
      endif()
    endforeach()
  endforeach()
  execute_process(COMMAND dpkg-query --control-path libstdc++6 symbols
                  OUTPUT_VARIABLE symbols OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  set(lowest "")
  if(status EQUAL 0 AND NOT newest STREQUAL "" AND EXISTS "${symbols}")
    string(REPLACE "." "\\." pattern "GLIBCXX_${newest}")
    file(STRINGS ${symbols} entry REGEX "^ ${pattern}@${pattern} ")
    string(REGEX REPLACE "^ [^ ]+ ([^ ]+).*" "\\1" lowest "${entry}")
  endif()
  if(lowest STREQUAL "")
    message(FATAL_ERROR "no lowest libstdc++6 version known for GLIBCXX_${newest} (the build machine's symbols file: ${symbols})")
  endif()
  string(REGEX REPLACE "(^|, )libstdc\\+\\+6(,|$)" "\\1libstdc++6 (>= ${lowest})\\2" depends "${depends}")
endif()

if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()
