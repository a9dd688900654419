#include "search/skill.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "platform/clock.h"
#include "search/limits.h"
#include "search/shared.h"
#include "search/timeman.h"

static constexpr auto &LevelElo = SKILL_LEVEL_ELO;
static constexpr int LEVEL_POINTS = SKILL_LEVEL_POINTS;

static_assert(
    [] {
      for (int i = 1; i < LEVEL_POINTS; i++)
        if (LevelElo[i][0] <= LevelElo[i - 1][0] || LevelElo[i][1] <= LevelElo[i - 1][1])
          return false;
      return LevelElo[LEVEL_POINTS - 1][0] == SKILL_MAX;
    }(),
    "levels and ratings rise together, up to the full engine");

SkillParams skill_params(int level) {
  level = std::clamp(level, 0, SKILL_MAX * SKILL_SCALE);
  SkillParams p{};
  p.level = level;
  if (level == SKILL_MAX * SKILL_SCALE)
    return p;
  // Depth grows a little faster than the level: the upper levels differ
  // mostly in what they see, the lower ones also in how carelessly they
  // choose.
  p.depth_cap = 1 + (level * 7 + 5 * SKILL_SCALE) / (10 * SKILL_SCALE);
  // The lowest levels, which see only a move or two ahead, also look at
  // more moves and choose among them more loosely: a beginner's play.
  const int low = std::max(0, 5 * SKILL_SCALE - level);  // hundredths below level 5
  p.candidates = 4 + (low + SKILL_SCALE - 1) / SKILL_SCALE;
  p.spread = 16 * (SKILL_MAX * SKILL_SCALE - level) / SKILL_SCALE + 8 +
             16 * low / SKILL_SCALE * low / SKILL_SCALE;
  p.think_pct = 25 + 3 * level / SKILL_SCALE;
  return p;
}

int skill_level_for_elo(int elo) {
  if (elo <= LevelElo[0][1])
    return LevelElo[0][0] * SKILL_SCALE;
  for (int i = 1; i < LEVEL_POINTS; i++) {
    const int l0 = LevelElo[i - 1][0], e0 = LevelElo[i - 1][1];
    const int l1 = LevelElo[i][0], e1 = LevelElo[i][1];
    if (elo < e1)
      return l0 * SKILL_SCALE + (elo - e0) * (l1 - l0) * SKILL_SCALE / (e1 - e0);
  }
  return LevelElo[LEVEL_POINTS - 1][0] * SKILL_SCALE;
}

SkillParams strength_from_options(int skill_level, int limit_strength, int elo) {
  return skill_params(limit_strength ? skill_level_for_elo(elo) : skill_level * SKILL_SCALE);
}

int strength_depth_limit(int go_depth) {
  int cap = search_settings.limited ? search_settings.skill.depth_cap : 0;
  if (!cap)
    return go_depth;
  return go_depth > 0 ? std::min(go_depth, cap) : cap;
}

int strength_multipv(int multipv_option) {
  return search_settings.limited ? std::max(multipv_option, search_settings.skill.candidates)
                                 : multipv_option;
}

int skill_pick(const RootMoves *rm, int lines, const SkillParams &p, uint64_t (*rnd)()) {
  lines = std::min(lines, rm->size);
  const Value top = rm->move[0].score;
  int best = 0;
  int64_t best_key = INT64_MIN;
  for (int i = 0; i < lines; i++) {
    const Value v = rm->move[i].score;
    // Lines not searched, or short of the best by more than the level
    // tolerates (a lost piece at a high level, any mate), never compete.
    if (v == -VALUE_INFINITE || int64_t(top) - v > p.spread)
      continue;
    const int64_t key = int64_t(v) * 1024 + int64_t(rnd() % uint64_t(p.spread * 1024 + 1));
    if (key > best_key) {
      best_key = key;
      best = i;
    }
  }
  return best;
}

uint64_t skill_random() {
  // xorshift64*, seeded once from the clock: every game differs.
  static std::atomic<uint64_t> state{0};
  uint64_t s = state;
  if (!s)
    s = uint64_t(now()) * 0x9E3779B97F4A7C15ull ^ uint64_t(clock()) ^ 0x2545F4914F6CDD1Dull;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  state = s;
  return s * 0x2545F4914F6CDD1Dull;
}

void skill_choose(RootMoves *rm, int lines) {
  int i = skill_pick(rm, lines, search_settings.skill, skill_random);
  if (i > 0)
    std::swap(rm->move[0], rm->move[i]);
}

void skill_wait() {
  // Under nodestime the clock counts nodes, which do not grow while waiting.
  if (Limits.npmsec)
    return;
  int64_t target;
  if (Limits.movetime)
    target = int64_t(Limits.movetime) * search_settings.skill.think_pct / 100;
  else if (use_time_management())
    target = int64_t(Time.optimum_time) * search_settings.skill.think_pct / 100;
  else
    return;
  // Short naps keep "stop", "quit" and "ponderhit" answered at once.
  while (!Signals.stop && !__atomic_load_n(&Limits.ponder, __ATOMIC_RELAXED) &&
         time_elapsed() < target) {
    timespec nap = {0, 2 * 1000 * 1000};
    nanosleep(&nap, nullptr);
  }
}
