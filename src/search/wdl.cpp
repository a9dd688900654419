#include "search/wdl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The model: with the score s in centipawns as printed, a win is expected
// with probability 1 / (1 + exp((a - s) / b)) and a loss with
// 1 / (1 + exp((a + s) / b)); the rest is the draw. a is the score at which
// a win and a draw are as likely, b how fast that changes; both depend on
// x = material / 78 (78 at the start), as a0 + a1 x + a2 x^2. The constants
// come from scripts/fit_wdl.py on the engine's own games; the README has
// the data summary.
static constexpr double A[3] = {321.2, -761.1, 571.8};
static constexpr double B[3] = {70.6, -180.6, 168.2};

int wdl_material(const Pos *pos) {
  return popcount(pieces_p(pos, PAWN)) + 3 * popcount(pieces_p(pos, KNIGHT)) +
         3 * popcount(pieces_p(pos, BISHOP)) + 5 * popcount(pieces_p(pos, ROOK)) +
         9 * popcount(pieces_p(pos, QUEEN));
}

void wdl_certain(int result, int wdl[3]) {
  wdl[0] = result > 0 ? 1000 : 0;
  wdl[1] = result == 0 ? 1000 : 0;
  wdl[2] = result < 0 ? 1000 : 0;
}

void wdl_from_value(Value v, int material, int wdl[3]) {
  // Beyond this bound lie mates and the wins and losses the tablebases
  // proved during the search: no chance about them.
  if (std::abs(v) >= VALUE_MATE_IN_MAX_PLY) {
    wdl_certain(v > 0 ? 1 : -1, wdl);
    return;
  }
  const double x = std::clamp(material, 0, 78) / 78.0;
  const double a = std::max(A[0] + (A[1] + A[2] * x) * x, 0.0);  // keeps w + l <= 1
  const double b = std::max(B[0] + (B[1] + B[2] * x) * x, 1.0);
  // Centipawns as printed (truncated like the score itself).
  const double s = double(v * 100 / PawnValueEg);
  const double w = 1 / (1 + std::exp((a - s) / b));
  const double l = 1 / (1 + std::exp((a + s) / b));
  wdl[0] = int(std::lround(1000 * w));
  wdl[2] = int(std::lround(1000 * l));
  if (wdl[0] + wdl[2] > 1000)
    (wdl[0] > wdl[2] ? wdl[0] : wdl[2])--;  // both rounded up from .5
  wdl[1] = 1000 - wdl[0] - wdl[2];
}
