/*
 * Defines the global Options and Driver objects, one instance of each.
 */
#include "driver/driver_state.h"
#include "driver/options.h"

OptionSet Options;
DriverState Driver;
