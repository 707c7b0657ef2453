# GoogleTest for the test suites: the host's installed copy, or one built
# from its sources with the project's compiler (VARK_GTEST_SOURCE), as a
# cross build needs, where no installed copy fits the target. Sets
# GTest_FOUND; GTest::gtest and GTest::gtest_main are the targets either way.
set(vark_gtest_default "")
if(CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(vark_gtest_default /usr/src/googletest)  # Debian's googletest package
endif()
set(VARK_GTEST_SOURCE "${vark_gtest_default}" CACHE PATH "GoogleTest sources to build the tests with (empty: the installed GoogleTest)")

if(VARK_GTEST_SOURCE)
  if(NOT EXISTS ${VARK_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "VARK_GTEST_SOURCE=${VARK_GTEST_SOURCE} holds no GoogleTest sources")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VARK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Not the project's code: none of its warnings.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS -w)
  if(NOT TARGET GTest::gtest)  # older sources name them without the namespace only
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
elseif(VARK_REQUIRE_TESTS)
  find_package(GTest REQUIRED)
else()
  find_package(GTest QUIET)
endif()
