// The UCI option table: listing, setoption, start-up values and handlers.
#pragma once

#include "eval/network.h"
#include "search/search_settings.h"
#include "tablebase/tbprobe.h"
#include "uci/settings.h"

enum : int {
  OPT_TYPE_CHECK = 0,
  OPT_TYPE_SPIN = 1,
  OPT_TYPE_BUTTON = 2,
  OPT_TYPE_STRING = 3,
  OPT_TYPE_DISABLED = 4,  // hidden: not listed, not settable, not initialised
};

// One row of the table. A check or spin option keeps its value in `field`, a
// member of the record its subsystem reads (the command loop copies those
// records in when a search starts); a string option keeps its text here and
// hands it on through on_change.
struct Option {
  const char *name;
  int type;
  int def, min_val, max_val;
  const char *def_string;
  int *field;
  void (*on_change)(Option *);
  char *val_string;
};

// Ends with a record whose name is null.
extern Option options_map[];
extern const char *const opt_type_str[];

void options_init();
void options_free();
// The "option" lines of "uci"; the caller holds the output channel.
void print_options();
// Argument text of the "setoption" command.
void setoption(char *args);
// Sets an option from its value text; false when the name is unknown or
// hidden. An invalid value is dropped silently (still returns true).
bool option_set_by_name(const char *name, const char *value);
// The row of that name (any case), null when there is none or it is hidden.
Option *option_find(const char *name);
void option_hide(const char *name);
const char *option_string_value(const char *name);

// What the check and spin options hold, by subsystem; Threads, Hash and
// LargePages go to delayed_settings and delayed_placement (uci/settings.h).
extern SearchSettings search_options;
extern TBProbeSettings tb_probe_options;
extern EvalSettings eval_options;

// Copies the options' records into those a search reads (search_settings,
// tb_probe_settings, eval_settings); only while no search runs.
void search_settings_from_options();

// Handlers.
void on_logger(Option *opt);
void on_clear_hash(Option *opt);
void on_tb_path(Option *opt);
void on_numa(Option *opt);
void on_network_file(Option *opt);
