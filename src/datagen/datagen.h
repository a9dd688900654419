// The training-data run: worker threads playing games with solo searches,
// one output file of records, progress on standard error; and genfens, the
// openings that distributed testing frameworks ask an engine for.
#pragma once

#include <cstdint>
#include <string>

#include "datagen/selfplay.h"

struct DatagenConfig {
  uint64_t positions = 1000000;  // records to write
  int threads = 1;
  uint64_t nodes = 5000;  // soft node limit per move
  uint64_t seed = 1;
  std::string out = "tarvik.tvd";
  std::string book;  // empty: no book
  int plies = 8;     // random plies after the base position
  bool chess960 = false;
  int hash_mb = 4;          // table of each thread
  int opening_score = 300;  // a short search must score the opening within this
  int skip = 16;            // plies from the game's start that are never written
  Adjudication adjudication = DEFAULT_ADJUDICATION;
};

// Reads "key value" pairs into c; false with a message for an unknown key
// or a bad value.
bool datagen_parse(const char *args, DatagenConfig *c, std::string *error);
// The keys with their defaults, one per line, for the help texts.
const char *datagen_usage();

// Starts a run in the background; false with a message when the output or
// the book cannot be opened or the memory is short.
bool datagen_start(const DatagenConfig &c, std::string *error);
bool datagen_running();
// Ends the run at once: games in progress are dropped, the file keeps whole
// records only. Returns when the run has ended.
void datagen_stop();
// Waits until the run has written its positions (or was stopped, also by
// an interrupt from the terminal).
void datagen_wait();

struct DatagenTotals {
  uint64_t written, searched, nodes, games;
  uint64_t results[3];  // games by RESULT_*
  double seconds;
};
// What the last (or running) run has done.
DatagenTotals datagen_totals();

// genfens N seed S book <None|FILE> [extra]: N distinct openings, legal,
// with moves, level by a short search; one "info string genfens FEN" line
// each on standard output. False with a message for bad arguments.
bool genfens(const char *args, std::string *error);
