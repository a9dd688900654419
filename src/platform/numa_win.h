// This machine's topology as numa_init read it on Windows.
#pragma once

#include "platform/win_topology.h"

extern WinTopology win_numa;
