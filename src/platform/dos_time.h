// Host time to DOS date and time and back, in local time. DOS keeps seconds
// in steps of two and years 1980 to 2107; times outside are clamped.
#pragma once
#include <ctime>

#include "platform/dos_types.h"

DosDateTime DosDateTimeFromHost(std::time_t t);
// -1 when the C library cannot represent the time.
std::time_t HostTimeFromDos(DosDateTime dosDateTime);
