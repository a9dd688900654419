// The options a search works with, copied by the command loop when the
// search starts. A "setoption" that arrives during a search changes the
// options only, so it counts from the next search on.
#pragma once

struct SearchSettings {
  int multi_pv;
  int chess960;  // notation of the moves in the output lines
  int contempt;  // centipawns
  int move_overhead, min_thinking_time, slow_mover, nodestime, ponder;
  int tb_probe_depth, tb_probe_limit, tb_50_move_rule;
};

extern SearchSettings search_settings;
