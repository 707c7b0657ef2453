# The engine as an installable library: one static archive (libvark.a) of
# the layers the interface in include/vark/ uses, the header, a CMake
# package (find_package(vark), target vark::vark) and a pkg-config file.
include(GNUInstallDirs)

set(vark_library_parts vark_api vark_archive vark_select vark_asc vark_hsc vark_coding vark_platform)
set(vark_library_file ${CMAKE_BINARY_DIR}/libvark.a)
set(vark_library_script ${CMAKE_BINARY_DIR}/libvark.mri)
set(script "create ${vark_library_file}\n")
foreach(part IN LISTS vark_library_parts)
  string(APPEND script "addlib $<TARGET_FILE:${part}>\n")
endforeach()
string(APPEND script "save\nend\n")
file(GENERATE OUTPUT ${vark_library_script} CONTENT "${script}")
add_custom_command(
  OUTPUT ${vark_library_file}
  COMMAND ${CMAKE_COMMAND} -E remove -f ${vark_library_file}
  COMMAND sh -c "${CMAKE_AR} -M < ${vark_library_script}"
  DEPENDS ${vark_library_parts} ${vark_library_script}
  COMMENT "Combining the library layers into libvark.a"
  VERBATIM)
add_custom_target(vark_library ALL DEPENDS ${vark_library_file})

# Paths in the package files are relative to where they are installed, so
# "cmake --install --prefix" may put them anywhere.
file(RELATIVE_PATH vark_config_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/cmake/vark /prefix)
file(RELATIVE_PATH vark_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/varkConfig.cmake.in ${CMAKE_BINARY_DIR}/varkConfig.cmake @ONLY)
configure_file(cmake/vark.pc.in ${CMAKE_BINARY_DIR}/vark.pc @ONLY)

install(FILES ${vark_library_file} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/vark DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_BINARY_DIR}/varkConfig.cmake DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vark)
install(FILES ${CMAKE_BINARY_DIR}/vark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
