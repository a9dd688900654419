// The record of a search of its own (search/solo.h): its table, its stop
// flag and the node limits the search itself looks at.
#pragma once

#include <atomic>
#include <cstdint>

#include "search/tt.h"

struct SoloSearch {
  TranspositionTable tt;
  std::atomic<uint8_t> stop;
  const std::atomic<uint8_t> *abort;  // ends the search at once when set
  uint64_t soft_nodes;                // no new iteration begins after this many nodes
  uint64_t hard_nodes;                // the search stops at the first look after this many,
                                      // once its first iteration is complete
};

// Nodes between two looks at the limits and the abort flag.
constexpr int SOLO_CHECK_NODES = 256;
