/*
 * Defines the one counters object; every field starts at zero.
 */
#include "app/core/run_counters.h"

RunCountersData RunCounters;
