/*
 * Keeps the option table and carries values from "setoption" to the places that use them.
 * setoption splits the text, option_set_by_name checks and stores the value, and the row's
 * handler, if it has one, then acts on it. Check and spin values land in records that a search
 * does not read directly: search_settings_from_options copies them over, and
 * process_delayed_settings applies threads and table size. options_init must run before string
 * values are used, and options_free releases their texts.
 */
#include "uci/options.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/network.h"
#include "platform/numa.h"
#include "platform/out.h"
#include "search/control.h"
#include "search/search_settings.h"
#include "tablebase/tbprobe.h"
#include "uci/debuglog.h"
#include "uci/uci.h"

// The value of NetworkFile that names the network built into the binary.
static constexpr const char *NET_BUILTIN_NAME = "<built-in>";

// Indexed by option type. OPT_TYPE_DISABLED has no entry here, so hidden rows must be skipped
// before the lookup.
const char *const opt_type_str[] = {"check", "spin", "button", "string"};

SearchSettings search_options;
TBProbeSettings tb_probe_options;
EvalSettings eval_options;

static constexpr Option check(const char *name, bool def, int *field) {
  return {name, OPT_TYPE_CHECK, def, 0, 0, nullptr, field, nullptr, nullptr};
}
static constexpr Option spin(const char *name, int def, int min_val, int max_val, int *field) {
  return {name, OPT_TYPE_SPIN, def, min_val, max_val, nullptr, field, nullptr, nullptr};
}
// val_string starts as null and options_init fills it with a heap copy, so the literal in
// def_string is never freed.
static constexpr Option text(const char *name, const char *def, void (*on_change)(Option *)) {
  return {name, OPT_TYPE_STRING, 0, 0, 0, def, nullptr, on_change, nullptr};
}
static constexpr Option button(const char *name, void (*on_press)(Option *)) {
  return {name, OPT_TYPE_BUTTON, 0, 0, 0, nullptr, nullptr, on_press, nullptr};
}

// In the order "uci" lists them.
Option options_map[] = {
    text("Debug Log File", "<empty>", on_logger),
    spin("Contempt", 0, -100, 100, &search_options.contempt),
    spin("Threads", 1, 1, 128, &delayed_settings.num_threads),
    spin("Hash", TT_START_MB, 1, 1048576, &delayed_settings.tt_size),
    button("Clear Hash", on_clear_hash),
    check("Ponder", false, &search_options.ponder),
    spin("MultiPV", 1, 1, 500, &search_options.multi_pv),
    spin("Skill Level", SKILL_MAX, 0, SKILL_MAX, &search_options.skill_level),
    check("UCI_LimitStrength", false, &search_options.limit_strength),
    spin("UCI_Elo", SKILL_ELO_MAX, SKILL_ELO_MIN, SKILL_ELO_MAX, &search_options.elo),
    spin("Move Overhead", 30, 0, 5000, &search_options.move_overhead),
    spin("Minimum Thinking Time", 20, 0, 5000, &search_options.min_thinking_time),
    spin("Slow Mover", 89, 10, 1000, &search_options.slow_mover),
    spin("nodestime", 0, 0, 10000, &search_options.nodestime),
    check("UCI_Chess960", false, &search_options.chess960),
    check("UCI_ShowWDL", false, &search_options.show_wdl),
    text("TabrixPath", "<empty>", on_tb_path),
    spin("TabrixProbeDepth", 1, 1, 100, &tb_probe_options.probe_depth),
    check("Tabrix50MoveRule", true, &tb_probe_options.rule50),
    spin("TabrixProbeLimit", 6, 0, 6, &tb_probe_options.probe_limit),
    check("UseNetwork", false, &eval_options.use_network),
    text("NetworkFile", NET_BUILTIN_NAME, on_network_file),
    check("LargePages", true, &delayed_placement.large_pages),
    text("NUMA", "all", on_numa),
    {nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

static char *copy_text(const char *s) {
  char *c = strdup(s);
  if (!c) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  return c;
}

// The value is stored before the handler runs, because handlers read val_string. Button handlers
// are called here too; at start-up Clear Hash does nothing, as settings.tt_size is still 0.
void options_init() {
  for (Option *o = options_map; o->name; o++) {
    if (o->type == OPT_TYPE_DISABLED)
      continue;
    if (o->type == OPT_TYPE_CHECK || o->type == OPT_TYPE_SPIN)
      *o->field = o->def;
    if (o->type == OPT_TYPE_STRING) {
      free(o->val_string);
      o->val_string = copy_text(o->def_string);
    }
    if (o->on_change)
      o->on_change(o);
  }
}

// Nulling the pointer makes option_string_value return an empty text from then on, and lets
// options_init run again without freeing twice.
void options_free() {
  for (Option *o = options_map; o->name; o++) {
    free(o->val_string);
    o->val_string = nullptr;
  }
}

// The type is overwritten, so a hidden row cannot be brought back. Call this before options_init,
// which then skips the row's default and handler. Unlike in option_find, the case of the name
// matters.
void option_hide(const char *name) {
  for (Option *o = options_map; o->name; o++)
    if (strcmp(o->name, name) == 0)
      o->type = OPT_TYPE_DISABLED;
}

// Whole records are copied, so a "setoption" during a search changes only the options' side until
// the next copy.
void search_settings_from_options() {
  search_settings = search_options;
  tb_probe_settings = tb_probe_options;
  eval_settings = eval_options;
}

// The returned text belongs to the row and is valid only until the option is next set or freed.
const char *option_string_value(const char *name) {
  const Option *o = option_find(name);
  return o && o->val_string ? o->val_string : "";
}

void print_options() {
  for (const Option *o = options_map; o->name; o++) {
    if (o->type == OPT_TYPE_DISABLED)
      continue;
    out_printf("option name %s type %s", o->name, opt_type_str[o->type]);
    switch (o->type) {
    case OPT_TYPE_SPIN:
      out_printf(" default %d min %d max %d", o->def, o->min_val, o->max_val);
      break;
    case OPT_TYPE_STRING: out_printf(" default %s", o->def_string); break;
    case OPT_TYPE_CHECK: out_printf(" default %s", *o->field ? "true" : "false"); break;
    default: break;
    }
    out_printf("\n");
  }
}

Option *option_find(const char *name) {
  for (Option *o = options_map; o->name; o++)
    if (o->type != OPT_TYPE_DISABLED && strcasecmp(o->name, name) == 0)
      return o;
  return nullptr;
}

// These act at once on tables that a running search uses.
static bool acts_on_search_data(const Option *o) {
  // Rows are recognised by their handler, not their name. A new handler that changes data a search
  // reads must be added here, or it would run in the middle of a search.
  return o->on_change == on_clear_hash || o->on_change == on_tb_path ||
         o->on_change == on_network_file;
}

bool option_set_by_name(const char *name, const char *value) {
  Option *o = option_find(name);
  if (!o)
    return false;
  // A refusal still returns true: the name was known, and the message has already been printed.
  if (acts_on_search_data(o) && uci_refuse_during_search(o->name))
    return true;
  switch (o->type) {
  case OPT_TYPE_SPIN: {
    // The range is checked before narrowing to int. Threads 200 is above 128, so it is dropped:
    // the old value stays and the handler is not called.
    long long v = strtoll(value, nullptr, 10);
    if (v < o->min_val || v > o->max_val)
      return true;
    *o->field = int(v);
    break;
  }
  case OPT_TYPE_STRING:
    free(o->val_string);
    o->val_string = copy_text(value);
    break;
  case OPT_TYPE_CHECK:
    if (strcmp(value, "true") == 0)
      *o->field = 1;
    else if (strcmp(value, "false") == 0)
      *o->field = 0;
    else
      return true;
    break;
  default: break;
  }
  // Reached with an accepted value or a button press; the handler runs even if the value is the
  // same as before.
  if (o->on_change)
    o->on_change(o);
  return true;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts args in place: "name Hash value 64" gives the name "Hash" and the value "64". "name Clear
// Hash" has no value keyword, so "<empty>" is passed, which a button ignores.
void setoption(char *args) {
  char *name = strstr(args, "name");
  if (!name) {
    fprintf(stderr, "No such option: %s\n", "");
    return;
  }
  name += 4;
  while (is_blank(*name))
    name++;
  const char *value = "<empty>";
  char *kw = strstr(name, "value");
  if (kw) {
    char *v = kw + 5;
    while (is_blank(*v))
      v++;
    if (*v)
      value = v;
    // Ends the name before the blanks in front of the keyword; the value lies behind the cut and
    // stays whole.
    char *end = kw;
    while (end > name && is_blank(end[-1]))
      end--;
    *end = 0;
  }
  if (!option_set_by_name(name, value))
    fprintf(stderr, "No such option: %s\n", name);
}

// The result can be dropped, since debug_log_open reports a failure itself.
void on_logger(Option *opt) { debug_log_open(opt->val_string); }

void on_clear_hash(Option *) {
  // Before the first table exists there is nothing to clear.
  if (settings.tt_size)
    search_clear();
}

void on_tb_path(Option *opt) { TB_init(opt->val_string); }

// This only records the choice; apply_settings later rebuilds threads and table under it. An
// unknown word leaves the earlier choice in place.
void on_numa(Option *opt) {
  out_lock();  // may answer while a search prints
  if (!numa_avail)
    out_printf("info string NUMA not supported by OS.\n");
  else if (strcmp(opt->val_string, "off") == 0) {
    delayed_placement.numa_enabled = 0;
    out_printf("info string NUMA disabled.\n");
  } else if (strcmp(opt->val_string, "on") == 0 || strcmp(opt->val_string, "all") == 0) {
    delayed_placement.numa_enabled = 1;
    out_printf("info string NUMA enabled.\n");
  } else
    out_printf("info string Invalid argument.\n");
  out_unlock();
}

// A file that cannot be used leaves the network in use as it was.
void on_network_file(Option *opt) {
  const char *name = opt->val_string;
  bool builtin = !*name || strcmp(name, NET_BUILTIN_NAME) == 0;
  char err[256];
  bool ok = builtin ? net_load_builtin(err, sizeof(err)) : net_load_file(name, err, sizeof(err));
  // The built-in network loads without a message, as options_init runs this handler with the
  // default text at start-up.
  if (ok && builtin)
    return;
  out_lock();
  if (ok)
    out_printf("info string Network loaded from %s\n", name);
  else
    out_printf("info string Network %s not loaded: %s; the network in use is kept\n",
               builtin ? NET_BUILTIN_NAME : name, err);
  out_unlock();
}
