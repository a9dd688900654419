// One training game of the engine against itself, and which of its
// positions become records.
#pragma once

#include <cstdint>
#include <vector>

#include "datagen/opening.h"
#include "datagen/record.h"

// When a game is decided before its end by the rules (scores are White's
// view, internal units).
struct Adjudication {
  int win_score;      // |score| at least this ...
  int win_plies;      // ... for this many plies in a row, the same side ahead
  int draw_score;     // |score| at most this ...
  int draw_plies;     // ... for this many plies in a row ...
  int draw_from_ply;  // ... from this game ply on
  int max_plies;      // a game this long is a draw
};

constexpr Adjudication DEFAULT_ADJUDICATION = {1000, 6, 10, 10, 80, 400};

struct GameSettings {
  OpeningSettings opening;
  Adjudication adjudication;
  uint64_t nodes;  // soft node limit of a move
  int skip_plies;  // positions before this game ply are not written
};

// Why a game ended.
enum GameEnd : int {
  END_MATE,
  END_STALEMATE,
  END_REPETITION,
  END_FIFTY,
  END_MATERIAL,
  END_TABLEBASE,
  END_ADJUDICATED_WIN,
  END_ADJUDICATED_DRAW,
  END_LENGTH,
  END_ABORTED,
  END_NO_OPENING
};
constexpr int GAME_END_KINDS = END_NO_OPENING + 1;
// Short names of the ends, for the progress lines.
extern const char *const GameEndName[GAME_END_KINDS];

struct GameOutcome {
  GameEnd end;
  int result;      // RESULT_*
  int plies;       // played after the opening
  int searched;    // positions searched
  uint64_t nodes;  // by those searches
};

// A game's own board: a Pos with room for its whole history.
struct GameBoard {
  Pos pos;
  std::vector<Stack> records;
  std::vector<ScoredMove> moves;  // list space for tablebase probes
  std::vector<Record> pending;    // the game's kept positions until its result is known
  explicit GameBoard(const GameSettings &s);
};

// True when the position would be written: not in check, no capture or
// promotion as best move, no mate score, late enough in the game.
bool keep_position(const Pos *pos, Move best, Value score, int game_ply_from_start, int skip_plies);

// Plays one game with searcher (a solo search) and appends its kept
// positions, scored with the result, to out. Nothing is appended when the
// game was aborted.
GameOutcome play_game(GameBoard *board, SearchThread *searcher, Rng *rng, const GameSettings &s,
                      std::vector<Record> *out);
