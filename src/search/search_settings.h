// The options a search works with, copied by the command loop when the
// search starts. A "setoption" that arrives during a search changes the
// options only, so it counts from the next search on.
#pragma once

// Behaviour of a playing strength (search/skill.h makes it from a level).
struct SkillParams {
  int level;       // hundredths of a level; 20 * 100 is the full engine
  int depth_cap;   // deepest iteration, 0 for none
  int candidates;  // lines searched for the choice
  int spread;      // internal units: most a chosen line may fall short of the best
  int think_pct;   // share of the planned time used before answering, percent
};

struct SearchSettings {
  int multi_pv;
  int chess960;  // notation of the moves in the output lines
  int contempt;  // centipawns
  int move_overhead, min_thinking_time, slow_mover, nodestime, ponder;
  int skill_level, limit_strength, elo;  // as the options give them
  SkillParams skill;                     // what they ask for
  int limited;                           // weaker than the full engine
  int show_wdl;  // info lines carry the expected result
};

extern SearchSettings search_settings;
