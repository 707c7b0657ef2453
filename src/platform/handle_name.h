// The name of the file a handle reaches, as the host tells it: what a
// failure on the handle is reported under. Defined by each host.
#pragma once
#include <string>

#include "platform/dos_types.h"

std::string NameOfHandle(Handle h);
