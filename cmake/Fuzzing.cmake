# A sanitizer build made with clang also builds the fuzz targets with
# libFuzzer (tests/fuzz). All code is then compiled with libFuzzer's
# coverage instrumentation, so the fuzzer sees the paths inside the
# libraries, not only those of the target itself.
set(VARK_LIBFUZZER OFF)
if(VARK_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
]] VARK_HAS_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VARK_HAS_LIBFUZZER)
    set(VARK_LIBFUZZER ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
