# 64-bit Windows: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
# Debian's mingw-w64 compilers of the posix thread model (std::thread needs
# it), every program linked statically so that it needs no runtime DLLs,
# and Wine to run the target's programs: ctest, test discovery and the
# build-time tools go through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs the 64-bit launcher off the PATH.
find_program(VARK_WINE NAMES wine64 wine PATHS /usr/lib/wine DOC "Runs the target's programs on this machine")
if(NOT VARK_WINE)
  message(FATAL_ERROR "No wine64: tools/install-deps.sh --windows installs it")
endif()
# A prefix of the build's own, made at the first run; Wine's own messages
# kept out of the programs' output.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine
                                  ${VARK_WINE})
if(NOT EXISTS ${CMAKE_BINARY_DIR}/wine/system.reg)
  # Made once, before ctest runs the programs side by side.
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init OUTPUT_QUIET ERROR_QUIET)
endif()
