// What the library says about itself and its values: version, status and
// method names, the dates the format holds.
#include "archive/archive_time.h"
#include "archive/methods.h"
#include "vark/vark.h"

namespace vark {

VersionInfo Version() { return {VARK_VERSION_MAJOR, VARK_VERSION_MINOR, VARK_VERSION_PATCH, kVersionText}; }

// The switch has no default, so a compiler can warn when a new Status lacks a name; a value cast
// from outside the enum drops to the last return. The strings are literals, so the pointer stays
// good for the whole run.
const char* StatusName(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::NotFound: return "not found";
    case Status::NotArchive: return "not an archive";
    case Status::BadArchive: return "bad archive";
    case Status::Damaged: return "damaged";
    case Status::ReadError: return "read error";
    case Status::WriteError: return "write error";
    case Status::OutOfMemory: return "out of memory";
    case Status::InvalidArgument: return "invalid argument";
    case Status::Cancelled: return "cancelled";
    case Status::UnsafePath: return "unsafe path";
    case Status::Exists: return "exists";
  }
  return "unknown status";
}

// The leading :: picks the global function of that name; without it the call would find this one
// and recurse without end.
const char* MethodName(uint8_t type) { return ::MethodName(type); }

bool DosDateTimeValid(uint32_t dosDateTime) { return ArchiveTimeHolds(dosDateTime); }

uint32_t Member::DosDateTime() const { return ArchiveTimeToDos(time); }

}  // namespace vark
