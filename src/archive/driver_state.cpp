#include "archive/driver_state.h"

DriverState Driver;
