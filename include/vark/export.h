/* What the library exports. It is built with hidden symbols; only the
   declarations marked VARK_API (and the C functions) are its interface. */
#ifndef VARK_EXPORT_H
#define VARK_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define VARK_API __attribute__((visibility("default")))
#else
#define VARK_API
#endif

#endif
