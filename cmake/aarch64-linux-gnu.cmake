# Cross-build for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 with a 64-bit system) with
# Debian's g++-aarch64-linux-gnu; libc6-arm64-cross holds the target's C library in
# /usr/aarch64-linux-gnu. Programs and tests run here under qemu-aarch64 (qemu-user): CTest
# and the tests that start zlc, zkasm or zelk-run go through CMAKE_CROSSCOMPILING_EMULATOR.
#
#   cmake --preset aarch64 && cmake --build --preset aarch64 && ctest --preset aarch64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZELK_TARGET_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZELK_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZELK_TARGET_TRIPLE}-g++)

# The target's root: its C library, and any Debian multiarch (:arm64) libraries.
set(ZELK_TARGET_ROOT /usr/${ZELK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${ZELK_TARGET_ROOT} /usr/lib/${ZELK_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZELK_TARGET_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} /)

find_program(ZELK_QEMU qemu-aarch64)
if(ZELK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_QEMU} -L ${ZELK_TARGET_ROOT} CACHE STRING
      "How the build machine runs the target's programs")
endif()
