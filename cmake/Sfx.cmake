# Builds the self-extractor and embeds its image in vark as sfxStub.
include(CheckLinkerFlag)

# varksfx: its own objects come first on the link line, so its FatalError,
# EndProgram, CountLine and PressAnyKey are the ones used, and its tables of
# the coder's reciprocals and of the CRC-32's slices; the libraries only
# give the shared reading, selection, unpacking, listing and extraction code.
file(GLOB VARK_SFX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sfx/*.cpp)
add_executable(varksfx ${VARK_SFX_SOURCES})
target_include_directories(varksfx PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(varksfx PRIVATE -s -Wl,--gc-sections)

option(VARK_SFX_MUSL "Link the self-extractor statically against musl where musl-tools are installed" ON)

if(VARK_SANITIZE OR VARK_TSAN)
  # The sanitizers need the shared runtime and the instrumented libraries.
  target_link_libraries(varksfx PRIVATE vark_driver)
else()
  # Small and self-contained: its own set of the libraries, built for size
  # with every function in a section of its own, so that the link keeps
  # only what the self-extractor calls, and with the portable forms of the
  # codecs' loops alone (a second form of each is 12 KB of the image and
  # no faster to be seen at the sizes a self-extractor unpacks), without
  # the packers in the method table (it never packs); and static.
  vark_layer_libraries(_sfx)
  set(size_options -Os -ffunction-sections -fdata-sections)
  foreach(layer IN LISTS VARK_PROGRAM_LAYERS)
    target_compile_options(vark_${layer}_sfx PRIVATE ${size_options})
    target_compile_definitions(vark_${layer}_sfx PRIVATE VARK_PORTABLE VARK_UNPACK_ONLY)
  endforeach()
  target_compile_options(varksfx PRIVATE ${size_options})
  target_link_libraries(varksfx PRIVATE vark_driver_sfx)

  # musl (Debian's musl-tools) in place of the system's C library, whose
  # static parts are most of a static image: the objects stay built against
  # the system's headers (the C++ runtime is), and the link takes musl's
  # start files and library through its musl-gcc.specs file, with what the C++ runtime
  # asks of the C library beyond musl (sfx/musl/libc_glue.cpp). So nothing
  # the self-extractor runs may use C++ streams or locales, whose runtime
  # reads the system library's own locale records: it would not start (its
  # end-to-end tests run it), and the image would grow fourfold.
  set(VARK_SFX_WITH_MUSL OFF)
  if(VARK_SFX_MUSL AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_LIBRARY_ARCHITECTURE MATCHES "-linux-gnu$")
    string(REGEX REPLACE "-linux-gnu$" "-linux-musl" musl_triple "${CMAKE_LIBRARY_ARCHITECTURE}")
    find_file(VARK_MUSL_SPECS musl-gcc.specs PATHS /usr/lib/${musl_triple} /usr/local/musl/lib NO_DEFAULT_PATH)
    if(VARK_MUSL_SPECS)
      set(musl_link -specs=${VARK_MUSL_SPECS} -static -Wl,--eh-frame-hdr)
      try_compile(VARK_MUSL_LINKS ${CMAKE_BINARY_DIR}/musl_check
                  SOURCES ${CMAKE_SOURCE_DIR}/cmake/musl_check.cpp ${CMAKE_SOURCE_DIR}/sfx/musl/libc_glue.cpp
                  CXX_STANDARD 20
                  LINK_OPTIONS ${musl_link})
      if(VARK_MUSL_LINKS)
        set(VARK_SFX_WITH_MUSL ON)
      endif()
    endif()
  endif()
  if(VARK_SFX_WITH_MUSL)
    message(STATUS "The self-extractor links statically against musl (${VARK_MUSL_SPECS})")
    target_sources(varksfx PRIVATE ${CMAKE_SOURCE_DIR}/sfx/musl/libc_glue.cpp)
    target_link_options(varksfx PRIVATE ${musl_link})
  else()
    message(STATUS "The self-extractor links statically against the system's C library "
                   "(install musl-tools for an image a fifth of the size)")
    check_linker_flag(CXX -static VARK_CAN_LINK_STATIC)
    if(VARK_CAN_LINK_STATIC)
      target_link_options(varksfx PRIVATE -static)
    endif()
  endif()
endif()

add_executable(embed_bytes ${CMAKE_SOURCE_DIR}/tools/embed_bytes.cpp)

set(VARK_SFX_STUB_SOURCE ${CMAKE_BINARY_DIR}/generated/sfx_stub.cpp)
add_custom_command(
  OUTPUT ${VARK_SFX_STUB_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND embed_bytes $<TARGET_FILE:varksfx> ${VARK_SFX_STUB_SOURCE}
  DEPENDS embed_bytes varksfx
  COMMENT "Embedding the self-extractor"
  VERBATIM)

# An object library: its object joins vark's own objects on the link line,
# so the archive library that refers to sfxStub finds it whatever the order.
add_library(vark_sfx_stub OBJECT ${VARK_SFX_STUB_SOURCE})
target_include_directories(vark_sfx_stub PUBLIC ${CMAKE_SOURCE_DIR}/src)
