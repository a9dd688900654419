// The UCI option table: listing, setoption, start-up values and handlers.
#pragma once

#include "uci/settings.h"

enum : int {
  OPT_TYPE_CHECK = 0,
  OPT_TYPE_SPIN = 1,
  OPT_TYPE_BUTTON = 2,
  OPT_TYPE_STRING = 3,
  OPT_TYPE_DISABLED = 4,  // hidden: not listed, not settable, not initialised
};

// Indices into options_map, in table order.
enum : int {
  OPT_LOG_FILE,
  OPT_CONTEMPT,
  OPT_THREADS,
  OPT_HASH,
  OPT_CLEAR_HASH,
  OPT_PONDER,
  OPT_MULTI_PV,
  OPT_SKILL_LEVEL,
  OPT_LIMIT_STRENGTH,
  OPT_ELO,
  OPT_MOVE_OVERHEAD,
  OPT_MIN_THINKING_TIME,
  OPT_SLOW_MOVER,
  OPT_NODES_TIME,
  OPT_CHESS960,
  OPT_SHOW_WDL,
  OPT_TB_PATH,
  OPT_TB_PROBE_DEPTH,
  OPT_TB_50_MOVE_RULE,
  OPT_TB_PROBE_LIMIT,
  OPT_USE_NETWORK,
  OPT_NETWORK_FILE,
  OPT_LARGE_PAGES,
  OPT_NUMA,
  OPT_COUNT
};

struct Option {
  const char *name;
  int type;
  int def, min_val, max_val;
  const char *def_string;
  void (*on_change)(Option *);
  int value;
  char *val_string;
};

// Ends with a record whose name is null.
extern Option options_map[];
extern const char *const opt_type_str[];

void options_init();
void options_free();
void print_options();
// Argument text of the "setoption" command.
void setoption(char *args);
// Sets an option from its value text; false when the name is unknown or
// hidden. An invalid value is dropped silently (still returns true).
bool option_set_by_name(const char *name, const char *value);
void option_hide(int opt);

int option_value(int opt);
const char *option_string_value(int opt);
// Copies what the search uses into search_settings and the probing options
// into tb_probe_settings; only while no search runs.
void search_settings_from_options();

// Handlers.
void on_logger(Option *opt);
void on_threads(Option *opt);
void on_hash_size(Option *opt);
void on_clear_hash(Option *opt);
void on_tb_path(Option *opt);
void on_largepages(Option *opt);
void on_numa(Option *opt);
void on_network_file(Option *opt);
