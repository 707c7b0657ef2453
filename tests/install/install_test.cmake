# The installed package as programs outside the tree meet it, one check per
# MODE:
#   install     installs the build into WORK_DIR/prefix (the others use it)
#   shared      a C++ program against the shared library, through find_package
#               and through pkg-config; it needs libvark.so.<major>
#   plugin      a -shared plugin with the static library inside, loaded by dlopen;
#               it lets out none of the library's internals
#   c           a C program (compiled as C) through pkg-config and find_package
#   python      the shared library through Python's ctypes
#   exports     the shared library exports only vark:: names and the C functions
#   examples    the complete programs of doc/library.md build and do what it says
#   header      the C++ header refuses, with a clear message, C, C++17 and the old
#               libstdc++ ABI, and takes C++20; the C header takes C99 and C++
# cmake -DMODE=... -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DCC=...
#       [-DFLAGS=...] [-DLINK_FLAGS=...] [-DPKG_CONFIG=...] [-DPYTHON=...] -DVERSION=... -DMAJOR=... -P install_test.cmake
set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/lib)
set(here ${SOURCE_DIR}/tests/install)
set(work ${WORK_DIR}/${MODE})
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Fails unless the command fails with `expected` in what it says.
function(run_failing expected)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "${expected}")
    message(FATAL_ERROR "expected a failure saying \"${expected}\": ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# pkg-config's flags for vark (and more arguments), in `pc`.
function(pkg_config)
  set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} ${ARGN} vark OUTPUT_VARIABLE out RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config finds no vark in ${prefix}")
  endif()
  separate_arguments(out UNIX_COMMAND "${out}")
  set(pc ${out} PARENT_SCOPE)
endfunction()

function(build_project)
  run(${CMAKE_COMMAND} -S ${here} -B ${work}/cmake -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_C_COMPILER=${CC} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_C_FLAGS=${FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS}"
      -DVARK_EXPECTED_VERSION=${VERSION})
  run(${CMAKE_COMMAND} --build ${work}/cmake --target ${ARGN})
endfunction()

# The dynamic symbols a shared object defines, demangled, in `symbols`.
function(defined_symbols file)
  run(nm -D --defined-only --format=posix ${file})
  string(REPLACE "\n" ";" lines "${run_output}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ @]+)(@[^ ]*)? [A-Za-z] ")  # the name without its symbol version
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  execute_process(COMMAND c++filt ${names} OUTPUT_VARIABLE demangled OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" demangled "${demangled}")
  set(symbols "${demangled}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  foreach(file lib/libvark.so.${VERSION} lib/libvark.a lib/cmake/vark/varkConfigVersion.cmake
               include/vark/vark.h include/vark/vark_c.h include/vark/version.h)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()

elseif(MODE STREQUAL "shared")
  build_project(consumer)
  run(${work}/cmake/consumer)
  run(readelf -d ${work}/cmake/consumer)
  if(NOT run_output MATCHES "NEEDED[^\n]*libvark\\.so\\.${MAJOR}\\]")
    message(FATAL_ERROR "the consumer does not need libvark.so.${MAJOR}:\n${run_output}")
  endif()
  if(PKG_CONFIG)
    pkg_config(--modversion)
    if(NOT pc STREQUAL VERSION)
      message(FATAL_ERROR "pkg-config says vark ${pc}, not ${VERSION}")
    endif()
    pkg_config(--cflags --libs)
    run(${CXX} -std=c++20 ${flags} ${here}/consumer.cpp ${pc} ${link_flags} -Wl,-rpath,${libdir} -o ${work}/consumer_pc)
    run(${work}/consumer_pc)
  endif()

elseif(MODE STREQUAL "plugin")
  build_project(plugin plugin_host)
  run(${work}/cmake/plugin_host ${work}/cmake/libplugin.so)
  run(readelf -d ${work}/cmake/libplugin.so)
  if(run_output MATCHES "libvark")
    message(FATAL_ERROR "the plugin needs a vark library of its own:\n${run_output}")
  endif()
  # The library's internals (the coding layers, the platform) stay inside.
  defined_symbols(${work}/cmake/libplugin.so)
  foreach(name IN LISTS symbols)
    if(name MATCHES "Crc32|FindMethod|CodecJob|HostReader|PackMember|SafeMemberTarget|DosToArchiveTime")
      message(FATAL_ERROR "the plugin lets out the library's internal ${name}")
    endif()
  endforeach()

elseif(MODE STREQUAL "c")
  file(MAKE_DIRECTORY ${work}/run_cmake ${work}/run_pc)
  build_project(c_consumer)
  run(${work}/cmake/c_consumer ${work}/run_cmake)
  if(PKG_CONFIG)
    pkg_config(--cflags)
    run(${CC} -std=c11 -Wall -Wextra -Werror ${flags} -c ${here}/c_consumer.c ${pc} -o ${work}/c_consumer.o)
    pkg_config(--libs)
    run(${CC} ${work}/c_consumer.o ${pc} ${link_flags} -Wl,-rpath,${libdir} -o ${work}/c_consumer_pc)
    run(${work}/c_consumer_pc ${work}/run_pc)
  endif()

elseif(MODE STREQUAL "python")
  run(${PYTHON} ${here}/ctypes_consumer.py ${libdir}/libvark.so.${MAJOR} ${work})

elseif(MODE STREQUAL "exports")
  run(readelf -d ${libdir}/libvark.so.${VERSION})
  if(NOT run_output MATCHES "SONAME[^\n]*\\[libvark\\.so\\.${MAJOR}\\]")
    message(FATAL_ERROR "no soname libvark.so.${MAJOR}:\n${run_output}")
  endif()
  defined_symbols(${libdir}/libvark.so.${VERSION})
  set(count 0)
  foreach(name IN LISTS symbols)
    if(name MATCHES "^((typeinfo|typeinfo name|vtable) for )?vark::" OR name MATCHES "^vark_[a-z_]+$"
       OR name STREQUAL "VARK_1")
      math(EXPR count "${count} + 1")
    else()
      message(FATAL_ERROR "libvark.so exports ${name}, which is no part of the interface")
    endif()
  endforeach()
  if(count LESS 40)
    message(FATAL_ERROR "libvark.so exports only ${count} names")
  endif()

elseif(MODE STREQUAL "examples")
  run(sh ${here}/doc_examples.sh ${SOURCE_DIR}/doc/library.md ${prefix} ${work} ${CXX} ${CC} "${FLAGS}"
      "${LINK_FLAGS}")

elseif(MODE STREQUAL "header")
  set(include -I${prefix}/include)
  file(WRITE ${work}/uses.cpp "#include <vark/vark.h>\nint main() { return vark::Version().major == 1 ? 0 : 1; }\n")
  file(WRITE ${work}/uses.c "#include <vark/vark.h>\nint main(void) { return 0; }\n")
  file(WRITE ${work}/uses_c.c "#include <vark/vark_c.h>\nint main(void) { return vark_version_number() > 0 ? 0 : 1; }\n")
  run_failing("needs C\\+\\+20" ${CXX} -std=c++17 ${include} -c ${work}/uses.cpp -o ${work}/uses17.o)
  run_failing("needs libstdc\\+\\+'s C\\+\\+11 ABI" ${CXX} -std=c++20 -D_GLIBCXX_USE_CXX11_ABI=0 ${include}
              -c ${work}/uses.cpp -o ${work}/old_abi.o)
  run_failing("C programs include <vark/vark_c.h>" ${CC} ${include} -c ${work}/uses.c -o ${work}/uses_c_wrong.o)
  run(${CXX} -std=c++20 -Wall -Wextra -Werror ${include} -c ${work}/uses.cpp -o ${work}/uses20.o)
  run(${CC} -std=c99 -pedantic -Wall -Werror ${include} -c ${work}/uses_c.c -o ${work}/uses_c99.o)
  run(${CXX} -std=c++11 -Wall -Werror -x c++ ${include} -c ${work}/uses_c.c -o ${work}/uses_c_cxx.o)

else()
  message(FATAL_ERROR "no such MODE: ${MODE}")
endif()
