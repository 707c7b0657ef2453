# Packs the usage text at build time; the packed bytes become vark_help_text.
add_executable(help_encoder ${CMAKE_SOURCE_DIR}/tools/help_encoder.cpp)

set(VARK_USAGE_TEXT ${CMAKE_SOURCE_DIR}/src/driver/usage_text.txt)
set(VARK_PACKED_HELP ${CMAKE_BINARY_DIR}/generated/packed_help_text.cpp)
add_custom_command(
  OUTPUT ${VARK_PACKED_HELP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND help_encoder ${VARK_USAGE_TEXT} ${VARK_PACKED_HELP}
  DEPENDS help_encoder ${VARK_USAGE_TEXT}
  COMMENT "Packing the usage text"
  VERBATIM)

add_library(vark_help_text STATIC ${VARK_PACKED_HELP})
