// Playing strength below the full engine: Skill Level, or a rating through
// UCI_LimitStrength and UCI_Elo. A weakened search looks only as deep as
// the level allows, searches several lines and picks among them with a
// random preference for weaker ones that shrinks as the level rises, then
// spends a share of its planned time before answering.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/search.h"
#include "search/search_settings.h"

constexpr int SKILL_MAX = 20;
// Levels are kept in hundredths so that a rating maps to a level between two
// whole ones.
constexpr int SKILL_SCALE = 100;

// Behaviour of a level in hundredths, 0 .. SKILL_MAX * SKILL_SCALE.
SkillParams skill_params(int level);
// The level in hundredths that plays at the given rating.
int skill_level_for_elo(int elo);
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

// The behaviour the options Skill Level, UCI_LimitStrength and UCI_Elo ask for.
SkillParams strength_from_options(int skill_level, int limit_strength, int elo);

// Deepest iteration for this search: the tighter of "go depth" and the
// level's cap, 0 when neither limits it.
int strength_depth_limit(int go_depth);
// Lines the search keeps for multi-PV, at least those the choice needs.
int strength_multipv(int multipv_option);
// Index among rm's first lines of the move a weakened search plays, chosen
// with rnd (a uniform 64-bit source). Only lines within spread of the best
// score compete, each with its score plus a random share of spread.
int skill_pick(const RootMoves *rm, int lines, const SkillParams &p, uint64_t (*rnd)());
// The engine's random source for the choice (seeded from the clock).
uint64_t skill_random();
// Moves the chosen line to the front of rm so that it is played.
void skill_choose(RootMoves *rm, int lines);
// Waits, after a weakened search ended early, until the share of the time
// plan the level uses has passed; returns at once on stop or when the
// search is not under a clock or move time.
void skill_wait();
