/*
 * Defines the single options record that the selection code shares.
 */
#include "select/options.h"

OptionSet Options;
