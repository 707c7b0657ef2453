// The self-extractor ends an uncaught exception, which none of its paths
// lets through, without the C++ runtime's report of it: that report names
// the exception's type, and the demangler it needs for the name is some
// 47 KB of the image. Defined here, the runtime's own is not linked in.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
