# Shared part of the cross toolchains for Linux targets with Debian's
# cross compilers (g++-<triple>). The including file sets
# VARK_CROSS_PROCESSOR (qemu's name for the processor) and VARK_CROSS_TRIPLE.
#
# Every program is linked statically, so that qemu-user runs it without the
# target's libraries, and CMAKE_CROSSCOMPILING_EMULATOR makes ctest, test
# discovery and the build-time tools run the target's programs under it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VARK_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${VARK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VARK_CROSS_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Libraries and headers of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VARK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user or qemu-user-static, whichever is installed.
find_program(VARK_CROSS_EMULATOR NAMES qemu-${VARK_CROSS_PROCESSOR} qemu-${VARK_CROSS_PROCESSOR}-static
             DOC "Runs the target's programs on this machine")
if(NOT VARK_CROSS_EMULATOR)
  message(FATAL_ERROR "No qemu-${VARK_CROSS_PROCESSOR}: tools/install-deps.sh --cross installs it")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VARK_CROSS_EMULATOR})
