// Playing strength below the full engine: Skill Level, or a rating through
// UCI_LimitStrength and UCI_Elo. A weakened search looks only as deep as
// the level allows, searches several lines and picks among them with a
// random preference for weaker ones that shrinks as the level rises, then
// spends a share of its planned time before answering.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/root_moves.h"
#include "search/search_settings.h"

// Behaviour of a level in hundredths, 0 .. SKILL_MAX * SKILL_SCALE.
SkillParams skill_params(int level);
// The level in hundredths that plays at the given rating.
int skill_level_for_elo(int elo);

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
