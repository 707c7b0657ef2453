# The engine as an installable library, in two forms built from the same
# position-independent objects with hidden symbols: libvark.so.N (soname
# from the major version; the version script lets out only the interface of
# include/vark/) and libvark.a (the layers the interface uses, fit to go
# into a shared object of the caller's). Installed with the headers, a CMake
# package (find_package(vark 1.x): vark::vark, the shared library, and
# vark::vark_static) and a pkg-config file, all with the version of
# include/vark/version.h.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(vark_library_parts vark_api vark_archive vark_select vark_asc vark_hsc vark_coding vark_platform)

# The shared library: the interface's objects, and from the layers below
# only what they use; it must need nothing of the programs' hooks.
add_library(vark_shared SHARED $<TARGET_OBJECTS:vark_api>)
target_link_libraries(vark_shared PRIVATE vark_archive)
target_include_directories(vark_shared INTERFACE ${CMAKE_SOURCE_DIR}/include)
set(vark_export_map ${CMAKE_SOURCE_DIR}/cmake/libvark.map)
set_target_properties(vark_shared PROPERTIES OUTPUT_NAME vark VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${vark_export_map})
target_link_options(vark_shared PRIVATE -Wl,--version-script=${vark_export_map})
if(NOT VARK_SANITIZE AND NOT VARK_TSAN)  # a sanitizer's runtime comes with the program
  target_link_options(vark_shared PRIVATE -Wl,--no-undefined)
endif()

# The static library: one archive of every layer's objects.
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
add_custom_target(vark_library ALL DEPENDS ${vark_library_file} vark_shared)

# Paths in the package files are relative to where they are installed, so
# "cmake --install --prefix" may put them anywhere.
file(RELATIVE_PATH vark_config_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/cmake/vark /prefix)
file(RELATIVE_PATH vark_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/varkConfig.cmake.in ${CMAKE_BINARY_DIR}/varkConfig.cmake @ONLY)
configure_file(cmake/vark.pc.in ${CMAKE_BINARY_DIR}/vark.pc @ONLY)
# 1.x serves every 1.y at or below it.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/varkConfigVersion.cmake VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion)

install(TARGETS vark_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${vark_library_file} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/vark DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_BINARY_DIR}/varkConfig.cmake ${CMAKE_BINARY_DIR}/varkConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vark)
install(FILES ${CMAKE_BINARY_DIR}/vark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
