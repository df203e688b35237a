# Fails when a source of the world, the display or the machine computes in long double or calls
# a function of the C library whose result is not fixed by IEEE 754: long double is another
# format on aarch64 and WebAssembly, and sin, cos, atan, pow and the like differ between C
# libraries (and between glibc's variants for different processors). Those values go through
# Extended and the functions of runtime/numeric instead. Functions whose result IEEE 754 fixes
# (sqrt, fabs, floor, ceil, trunc, rint and the like of a double) are allowed. Comments are not
# looked at.
# Usage: cmake -DSOURCE_DIR=<checkout> -P check_portable_maths.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<checkout> -P check_portable_maths.cmake")
endif()

set(folders runtime/display runtime/world runtime/vm)
# A call of one of these (float, double or long double form), not a member's of that name.
set(libm "sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|expm1|log|log2|log10|log1p|logb|pow|hypot|cbrt|erf|erfc|tgamma|lgamma|fmod|remainder|remquo|fma")
set(libmCall "(^|[^A-Za-z0-9_.>])(std::)?(${libm})[lf]?[ \t]*\\(")
# The long double forms of the exact functions.
set(longCall "(^|[^A-Za-z0-9_])(std::)?(sqrt|fabs|floor|ceil|trunc|round|lround|llround|rint|lrint|llrint|nearbyint|frexp|ldexp|modf|scalbn|copysign|fmax|fmin)l[ \t]*\\(")

set(problems "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
       "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.inc")
  if(NOT sources)
    string(APPEND problems "  ${folder}: no sources found\n")
  endif()
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${SOURCE_DIR}/${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "long[ \t]+double")
        string(APPEND problems "  ${source}:${number}: long double\n")
      elseif(code MATCHES "${libmCall}")
        string(APPEND problems "  ${source}:${number}: ${CMAKE_MATCH_2}${CMAKE_MATCH_3}(...) of the C library\n")
      elseif(code MATCHES "${longCall}")
        string(APPEND problems "  ${source}:${number}: ${CMAKE_MATCH_2}${CMAKE_MATCH_3}l(...) of the C library\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "computations that differ between machines or C libraries (use Extended and "
                      "runtime/numeric/maths.h):\n${problems}")
endif()
list(JOIN folders ", " names)
message(STATUS "portable maths: ${checked} files of ${names} compute without long double and libm's inexact functions")
