// What the C++ runtime (built against the system's C library) asks of the C
// library beyond what musl has, for the self-extractor linked statically
// against musl: its image is then a fraction of a static link against the
// system's library, and it still runs on any Linux of its processor.
#include <dlfcn.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#if defined(DLFO_STRUCT_HAS_EH_DBASE)
namespace {

struct Search {
  uintptr_t address;
  dl_find_object* result;
};

int FindMapping(dl_phdr_info* info, size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  void* frames = nullptr;
  uintptr_t start = 0, end = 0;
  for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && search.address >= from && search.address - from < segment.p_memsz) {
      start = from;
      end = from + segment.p_memsz;
    } else if (segment.p_type == DLFO_EH_SEGMENT_TYPE) {
      frames = reinterpret_cast<void*>(from);
    }
  }
  if (end == 0) return 0;
  *search.result = dl_find_object{};
  search.result->dlfo_map_start = reinterpret_cast<void*>(start);
  search.result->dlfo_map_end = reinterpret_cast<void*>(end);
  search.result->dlfo_eh_frame = frames;
  return 1;
}

}  // namespace
#endif

extern "C" {

// Whether the program is known to run one thread: never claimed, so the
// runtime always takes its atomic steps.
char __libc_single_threaded = 0;

// The C++ runtime's own messages ask for their translation: the
// self-extractor carries no message catalogue, and musl's lookup would
// bring its whole printf along (some 15 KB of the image).
char* gettext(const char* message) noexcept { return const_cast<char*>(message); }

// For std::random_device.
uint32_t arc4random() noexcept {
  uint32_t value = 0;
  if (::syscall(SYS_getrandom, &value, sizeof value, 0) != static_cast<long>(sizeof value)) value ^= static_cast<uint32_t>(::getpid());
  return value;
}

// The unwinder finds an address's exception tables through this when the
// system library has it (and then the runtime was built to ask): the
// mapping that holds the address and its PT_GNU_EH_FRAME segment (the link
// asks for --eh-frame-hdr, which a static link leaves out otherwise), in
// the system library's own record.
#if defined(DLFO_STRUCT_HAS_EH_DBASE)

int _dl_find_object(void* address, dl_find_object* result) noexcept {
  Search search{reinterpret_cast<uintptr_t>(address), result};
  return ::dl_iterate_phdr(FindMapping, &search) != 0 ? 0 : -1;
}

#endif

}  // extern "C"
