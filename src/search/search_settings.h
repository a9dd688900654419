// The options a search works with, copied by the command loop when the
// search starts. A "setoption" that arrives during a search changes the
// options only, so it counts from the next search on.
#pragma once

// The ranges of the strength options: Skill Level 0 .. SKILL_MAX, UCI_Elo
// SKILL_ELO_MIN .. SKILL_ELO_MAX.
constexpr int SKILL_MAX = 20;
// Levels are kept in hundredths so that a rating maps to a level between two
// whole ones.
constexpr int SKILL_SCALE = 100;

// Measured rating of whole levels, {level, rating}: the calibration ladder
// in the README. UCI_Elo is mapped through it, linearly between two levels,
// and its range is the table's.
constexpr int SKILL_LEVEL_ELO[][2] = {
    {0, 1040},  {2, 1210},  {4, 1494},  {6, 1734},  {8, 2084},  {10, 2330},
    {12, 2624}, {14, 3000}, {16, 3244}, {18, 3351}, {20, 3506},
};
constexpr int SKILL_LEVEL_POINTS = int(sizeof(SKILL_LEVEL_ELO) / sizeof(SKILL_LEVEL_ELO[0]));
constexpr int SKILL_ELO_MIN = SKILL_LEVEL_ELO[0][1];
constexpr int SKILL_ELO_MAX = SKILL_LEVEL_ELO[SKILL_LEVEL_POINTS - 1][1];

// The transposition table's size in megabytes until the Hash option sets
// one: the option's default.
constexpr int TT_START_MB = 16;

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
  // Derived from the three above when a search starts (search_start).
  SkillParams skill;  // what they ask for
  int limited;        // weaker than the full engine
  int show_wdl;       // info lines carry the expected result
};

extern SearchSettings search_settings;
