// Preloaded into a program under test: fsync and fdatasync of a regular
// file below the folder named by VARK_FAIL_FSYNC_BELOW fail with EIO, as a
// disk that loses the flush would; every other call goes to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool FailsHere(int fd) {
  const char* below = getenv("VARK_FAIL_FSYNC_BELOW");
  struct stat st;
  if (below == nullptr || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return strncmp(path, below, strlen(below)) == 0;
}

using SyncCall = int (*)(int);

int Call(const char* name, int fd) {
  if (FailsHere(fd)) {
    errno = EIO;
    return -1;
  }
  return reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name))(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return Call("fsync", fd); }
extern "C" int fdatasync(int fd) { return Call("fdatasync", fd); }
