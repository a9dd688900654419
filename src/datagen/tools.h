// Work on training files: the text form both ways, merging, shuffling,
// de-duplicating, the summary, and match-manager PGN games into records.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "datagen/record.h"

// Reads whole records of a file (a trailing partial record is ignored);
// false when the file cannot be read.
bool records_read(const std::string &path, std::vector<Record> *out);
bool records_write(const std::string &path, const std::vector<Record> &recs);

// Fisher-Yates with a seeded generator: the same seed, the same order.
void records_shuffle(std::vector<Record> *recs, uint64_t seed);
// Keeps the first record of every position (board, side to move, castling,
// en passant); returns how many were dropped. Positions are told apart by a
// 64-bit hash, so two different ones may be taken for one with a chance of
// about n * n / 2^65.
uint64_t records_dedup(std::vector<Record> *recs);

struct Summary {
  uint64_t count = 0;
  uint64_t results[3] = {};         // by RESULT_*
  uint64_t score_buckets[22] = {};  // side to move's score: <-1000, 100-wide, >=1000
  uint64_t pieces[33] = {};         // by number of pieces
  uint64_t black_to_move = 0, chess960 = 0, distinct = 0;
  double mean_abs_score = 0;
};
Summary records_summary(const std::vector<Record> &recs);
void summary_print(const Summary &s, std::ostream &out);

// Text lines to records; bad lines are counted in *bad (their numbers on
// standard error when report is set).
std::vector<Record> records_from_text(std::istream &in, uint64_t *bad, bool report);

// The SAN of a legal move in pos.
std::string san_move(const Pos *pos, Move m);

struct PgnStats {
  uint64_t games = 0, skipped_games = 0, moves = 0, kept = 0;
};
// Records from the games of a PGN text: every move that carries an engine
// score comment ({+0.35/12 0.120s}, {-M5/20 ...}) gives the position before
// it, scored from the mover's view (centipawns to internal units), with the
// move played and the game's result; moves without one (book moves) and the
// positions the generator's filters drop give none. Games without a result
// or with an illegal move are skipped.
std::vector<Record> records_from_pgn(std::istream &in, PgnStats *stats);
