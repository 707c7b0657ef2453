# Builds the self-extractor and embeds its image in vark as sfxStub.
include(CheckLinkerFlag)

# varksfx: its own objects come first on the link line, so its FatalError,
# EndProgram, CountLine and PressAnyKey are the ones used; the libraries only
# give the shared reading, selection, unpacking, listing and extraction code.
file(GLOB VARK_SFX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sfx/*.cpp)
add_executable(varksfx ${VARK_SFX_SOURCES})
target_include_directories(varksfx PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(varksfx PRIVATE vark_driver)
# Small and self-contained: stripped, unused sections dropped, and static
# where the toolchain allows (the sanitizers need the shared runtime).
target_link_options(varksfx PRIVATE -s -Wl,--gc-sections)
if(NOT VARK_SANITIZE AND NOT VARK_TSAN)
  check_linker_flag(CXX -static VARK_CAN_LINK_STATIC)
  if(VARK_CAN_LINK_STATIC)
    target_link_options(varksfx PRIVATE -static)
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
