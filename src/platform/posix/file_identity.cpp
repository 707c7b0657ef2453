/*
 * Turns a stat result into an identity (device and inode) and a stamp that adds size and times.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

FileIdentity FileIdentity::Of(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), true};
}

HostStamp HostStamp::Of(const struct stat& info) {
  return {FileIdentity::Of(info), static_cast<uint64_t>(info.st_size), info.st_mtim, info.st_ctim};
}
