// The UCI command loop and its commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "board/position.h"
#include "eval/caches.h"

constexpr int UCI_HISTORY_SIZE = 215;
constexpr int UCI_ROOT_RECORD = 100;  // a freshly set position starts here
constexpr int UCI_MOVE_BUFFER = 1000;

// State of the command loop: the game position and its history records.
struct UciState {
  Pos *pos;
  EvalCaches caches;  // material and pawn tables for the `eval` command
  Stack *history;     // UCI_HISTORY_SIZE records
  ScoredMove *moves;  // root move list space
  Pos *scratch;       // FENs are tried here first so a rejected one changes nothing
  Stack *scratch_stack;
  int64_t received;     // when the command being run was read
  bool from_arguments;  // the commands come from the command line
};

void uci_state_init(UciState *s);
void uci_state_free(UciState *s);
// Runs one command line (no trailing newline needed); true when it was "quit".
bool uci_execute(UciState *s, char *line);
void uci_position(UciState *s, char *args);
// Fills Limits from the arguments of "go"; the clock runs from s->received.
void uci_parse_go(UciState *s, char *args);
// The "go" command: applies pending settings and starts the search.
void uci_go(UciState *s, char *args);
// Clears the search-limit fields that "go" fills.
void uci_clear_limits();

void uci_loop(int argc, char **argv);
void print_engine_info(int to_uci);
// The --help text, also shown for an unknown option.
void print_usage(FILE *out);

// Reads one line, newline included, into a growable buffer (allocated when
// *buffer is null); returns the number of characters, 0 at end of input.
size_t uci_getline(char **buffer, size_t *size, FILE *stream);

// Commands that would change what a running search uses are refused while
// one runs; this prints the refusal and returns true in that case.
bool uci_refuse_during_search(const char *what);
