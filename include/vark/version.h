/* The version of the library and of the programs built with it: one source
   for the banner, the soname and the package files. Plain C, so that both
   interfaces (vark.h and vark_c.h) and the build read it. */
#ifndef VARK_VERSION_H
#define VARK_VERSION_H

#define VARK_VERSION_MAJOR 1
#define VARK_VERSION_MINOR 1
#define VARK_VERSION_PATCH 7

/* major * 10000 + minor * 100 + patch (10107): compare with
   vark_version_number() or vark::Version() to learn which library runs. */
#define VARK_VERSION_NUMBER (VARK_VERSION_MAJOR * 10000 + VARK_VERSION_MINOR * 100 + VARK_VERSION_PATCH)

#ifdef __cplusplus
namespace vark {

/* The display form the programs show: major, ".", minor, and the patch level
   as a letter, 1 being "a" ("1.1g"). Plain constexpr (not inline), so that C++
   before C++17 takes this header too, with vark_c.h. */
static_assert(VARK_VERSION_MAJOR < 10 && VARK_VERSION_MINOR < 10, "the display form has one digit each");
static_assert(VARK_VERSION_PATCH >= 1 && VARK_VERSION_PATCH <= 26, "the patch level is one letter");
constexpr char kVersionText[] = {static_cast<char>('0' + VARK_VERSION_MAJOR), '.',
                                 static_cast<char>('0' + VARK_VERSION_MINOR),
                                 static_cast<char>('a' + VARK_VERSION_PATCH - 1), '\0'};

}  // namespace vark
#endif

#endif
