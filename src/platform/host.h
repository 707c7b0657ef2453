// A run's own record of the host it works on: the reason of its last
// failed host operation, the listings behind its case-insensitive lookups,
// and how it enters folders beneath a held one. Every file service that
// fails with a reason, looks a name up or changes a folder takes it; the
// program (or the library call) that starts a run owns it, and it belongs
// to the thread that runs the run. Nothing of it is program-wide.
#pragma once
#include "platform/folder_handle.h"
#include "platform/host_failure.h"
#include "platform/host_name_cache.h"

struct Host {
  HostFailure failure;
  HostNameCache names;
  FolderWalk walk;
};
