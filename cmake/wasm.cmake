# WebAssembly with Debian's emscripten (its own LLVM; nothing is downloaded: no emscripten
# ports). Programs are .js files with the .wasm inside (SINGLE_FILE) that run under Node.js
# with the real file system (NODERAWFS), so `node zelk-run.js ARGS` behaves as `zelk-run ARGS`.
# Debian's acorn is outside the machine's Node search path: the presets set NODE_PATH.
#
#   cmake --preset wasm && cmake --build --preset wasm && ctest --preset wasm
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Node 18 and later have fetch(), which the loader of this emscripten would use for the .wasm
# file; with SINGLE_FILE there is none to fetch, and the flag keeps older loaders on the file
# system too.
find_program(ZELK_NODE NAMES node nodejs)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_NODE} --no-experimental-fetch --stack-size=4000 CACHE STRING
    "How the build machine runs the target's programs" FORCE)

# C++ exceptions are thrown and caught (the standard library's and ours); 16 MiB of stack for
# the compiler's recursion and the tests; memory grows as the programs need.
set(ZELK_WASM_COMPILE_FLAGS "-fexceptions")
set(ZELK_WASM_LINK_FLAGS "-fexceptions -sNODERAWFS=1 -sSINGLE_FILE=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=16777216 -sEXIT_RUNTIME=1 -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0 --pre-js ${CMAKE_CURRENT_LIST_DIR}/wasm-node-host.js")
set(CMAKE_C_FLAGS_INIT "${ZELK_WASM_COMPILE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZELK_WASM_COMPILE_FLAGS} -include ${CMAKE_CURRENT_LIST_DIR}/wasm-compat.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZELK_WASM_LINK_FLAGS}")
