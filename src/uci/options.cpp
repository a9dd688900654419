#include "uci/options.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/network.h"
#include "platform/numa.h"
#include "search/output.h"
#include "search/search_settings.h"
#include "search/skill.h"
#include "search/think.h"
#include "search/tt.h"
#include "tablebase/tbprobe.h"
#include "uci/debuglog.h"
#include "uci/uci.h"


// The value of NetworkFile that names the network built into the binary.
static constexpr const char *NET_BUILTIN_NAME = "<built-in>";

const char *const opt_type_str[] = {"check", "spin", "button", "string"};

Option options_map[] = {
  {"Debug Log File", OPT_TYPE_STRING, 0, 0, 0, "<empty>", on_logger, 0, nullptr},
  {"Contempt", OPT_TYPE_SPIN, 0, -100, 100, nullptr, nullptr, 0, nullptr},
  {"Threads", OPT_TYPE_SPIN, 1, 1, 128, nullptr, on_threads, 0, nullptr},
  {"Hash", OPT_TYPE_SPIN, TT_START_MB, 1, 1048576, nullptr, on_hash_size, 0, nullptr},
  {"Clear Hash", OPT_TYPE_BUTTON, 0, 0, 0, nullptr, on_clear_hash, 0, nullptr},
  {"Ponder", OPT_TYPE_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
  {"MultiPV", OPT_TYPE_SPIN, 1, 1, 500, nullptr, nullptr, 0, nullptr},
  {"Skill Level", OPT_TYPE_SPIN, SKILL_MAX, 0, SKILL_MAX, nullptr, nullptr, 0, nullptr},
  {"UCI_LimitStrength", OPT_TYPE_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
  {"UCI_Elo", OPT_TYPE_SPIN, SKILL_ELO_MAX, SKILL_ELO_MIN, SKILL_ELO_MAX, nullptr, nullptr, 0, nullptr},
  {"Move Overhead", OPT_TYPE_SPIN, 30, 0, 5000, nullptr, nullptr, 0, nullptr},
  {"Minimum Thinking Time", OPT_TYPE_SPIN, 20, 0, 5000, nullptr, nullptr, 0, nullptr},
  {"Slow Mover", OPT_TYPE_SPIN, 89, 10, 1000, nullptr, nullptr, 0, nullptr},
  {"nodestime", OPT_TYPE_SPIN, 0, 0, 10000, nullptr, nullptr, 0, nullptr},
  {"UCI_Chess960", OPT_TYPE_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
  {"UCI_ShowWDL", OPT_TYPE_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
  {"TabrixPath", OPT_TYPE_STRING, 0, 0, 0, "<empty>", on_tb_path, 0, nullptr},
  {"TabrixProbeDepth", OPT_TYPE_SPIN, 1, 1, 100, nullptr, nullptr, 0, nullptr},
  {"Tabrix50MoveRule", OPT_TYPE_CHECK, 1, 0, 0, nullptr, nullptr, 0, nullptr},
  {"TabrixProbeLimit", OPT_TYPE_SPIN, 6, 0, 6, nullptr, nullptr, 0, nullptr},
  {"UseNetwork", OPT_TYPE_CHECK, 0, 0, 0, nullptr, nullptr, 0, nullptr},
  {"NetworkFile", OPT_TYPE_STRING, 0, 0, 0, NET_BUILTIN_NAME, on_network_file, 0, nullptr},
  {"LargePages", OPT_TYPE_CHECK, 1, 0, 0, nullptr, on_largepages, 0, nullptr},
  {"NUMA", OPT_TYPE_STRING, 0, 0, 0, "all", on_numa, 0, nullptr},
  {nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr},
};

static_assert(sizeof(options_map) / sizeof(options_map[0]) == OPT_COUNT + 1);

static char *copy_text(const char *s) {
  char *c = strdup(s);
  if (!c) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  return c;
}

void options_init() {
  for (Option *o = options_map; o->name; o++) {
    if (o->type == OPT_TYPE_DISABLED) continue;
    if (o->type == OPT_TYPE_CHECK || o->type == OPT_TYPE_SPIN) o->value = o->def;
    if (o->type == OPT_TYPE_STRING) {
      free(o->val_string);
      o->val_string = copy_text(o->def_string);
    }
    if (o->on_change) o->on_change(o);
  }
}

void options_free() {
  for (Option *o = options_map; o->name; o++) {
    free(o->val_string);
    o->val_string = nullptr;
  }
}

void option_hide(int opt) { options_map[opt].type = OPT_TYPE_DISABLED; }

// Only the command loop reads the options (a search reads its copy in
// search_settings).
int option_value(int opt) { return options_map[opt].value; }

static void option_store(Option *o, int v) { o->value = v; }

void search_settings_from_options() {
  SearchSettings &s = search_settings;
  s.multi_pv = option_value(OPT_MULTI_PV);
  s.chess960 = option_value(OPT_CHESS960);
  s.contempt = option_value(OPT_CONTEMPT);
  s.move_overhead = option_value(OPT_MOVE_OVERHEAD);
  s.min_thinking_time = option_value(OPT_MIN_THINKING_TIME);
  s.slow_mover = option_value(OPT_SLOW_MOVER);
  s.nodestime = option_value(OPT_NODES_TIME);
  s.ponder = option_value(OPT_PONDER);
  s.skill = strength_from_options(option_value(OPT_SKILL_LEVEL), option_value(OPT_LIMIT_STRENGTH),
                                  option_value(OPT_ELO));
  s.limited = s.skill.level < SKILL_MAX * SKILL_SCALE;
  s.show_wdl = option_value(OPT_SHOW_WDL);
  tb_probe_settings.probe_depth = option_value(OPT_TB_PROBE_DEPTH);
  tb_probe_settings.probe_limit = option_value(OPT_TB_PROBE_LIMIT);
  tb_probe_settings.rule50 = option_value(OPT_TB_50_MOVE_RULE);
  eval_settings.use_network = option_value(OPT_USE_NETWORK);
}

const char *option_string_value(int opt) {
  const char *s = options_map[opt].val_string;
  return s ? s : "";
}

void print_options() {
  for (const Option *o = options_map; o->name; o++) {
    if (o->type == OPT_TYPE_DISABLED) continue;
    printf("option name %s type %s", o->name, opt_type_str[o->type]);
    switch (o->type) {
    case OPT_TYPE_SPIN: printf(" default %d min %d max %d", o->def, o->min_val, o->max_val); break;
    case OPT_TYPE_STRING: printf(" default %s", o->def_string); break;
    case OPT_TYPE_CHECK: printf(" default %s", o->value ? "true" : "false"); break;
    default: break;
    }
    printf("\n");
  }
  fflush(stdout);
}

static Option *option_find(const char *name) {
  for (Option *o = options_map; o->name; o++)
    if (o->type != OPT_TYPE_DISABLED && strcasecmp(o->name, name) == 0) return o;
  return nullptr;
}

// These act at once on tables that a running search uses.
static bool acts_on_search_data(const Option *o) {
  return o == &options_map[OPT_CLEAR_HASH] || o == &options_map[OPT_TB_PATH] ||
         o == &options_map[OPT_NETWORK_FILE];
}

bool option_set_by_name(const char *name, const char *value) {
  Option *o = option_find(name);
  if (!o) return false;
  if (acts_on_search_data(o) && uci_refuse_during_search(o->name)) return true;
  switch (o->type) {
  case OPT_TYPE_SPIN: {
    long long v = strtoll(value, nullptr, 10);
    if (v < o->min_val || v > o->max_val) return true;
    option_store(o, int(v));
    break;
  }
  case OPT_TYPE_STRING:
    free(o->val_string);
    o->val_string = copy_text(value);
    break;
  case OPT_TYPE_CHECK:
    if (strcmp(value, "true") == 0)
      option_store(o, 1);
    else if (strcmp(value, "false") == 0)
      option_store(o, 0);
    else
      return true;
    break;
  default: break;
  }
  if (o->on_change) o->on_change(o);
  return true;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

void setoption(char *args) {
  char *name = strstr(args, "name");
  if (!name) {
    fprintf(stderr, "No such option: %s\n", "");
    return;
  }
  name += 4;
  while (is_blank(*name)) name++;
  const char *value = "<empty>";
  char *kw = strstr(name, "value");
  if (kw) {
    char *v = kw + 5;
    while (is_blank(*v)) v++;
    if (*v) value = v;
    char *end = kw;
    while (end > name && is_blank(end[-1])) end--;
    *end = 0;
  }
  if (!option_set_by_name(name, value)) fprintf(stderr, "No such option: %s\n", name);
}

void on_logger(Option *opt) { debug_log_open(opt->val_string); }

void on_threads(Option *opt) { delayed_settings.num_threads = opt->value; }

void on_hash_size(Option *opt) { delayed_settings.tt_size = opt->value; }

void on_clear_hash(Option *) {
  // Before the first table exists there is nothing to clear.
  if (settings.tt_size) search_clear();
}

void on_tb_path(Option *opt) { TB_init(opt->val_string); }

void on_largepages(Option *opt) { delayed_placement.large_pages = opt->value; }

void on_numa(Option *opt) {
  mutex_lock(&io_mutex);  // may answer while a search prints
  if (!numa_avail)
    printf("info string NUMA not supported by OS.\n");
  else if (strcmp(opt->val_string, "off") == 0) {
    delayed_placement.numa_enabled = 0;
    printf("info string NUMA disabled.\n");
  } else if (strcmp(opt->val_string, "on") == 0 || strcmp(opt->val_string, "all") == 0) {
    delayed_placement.numa_enabled = 1;
    printf("info string NUMA enabled.\n");
  } else
    printf("info string Invalid argument.\n");
  fflush(stdout);
  mutex_unlock(&io_mutex);
}

// A file that cannot be used leaves the network in use as it was.
void on_network_file(Option *opt) {
  const char *name = opt->val_string;
  bool builtin = !*name || strcmp(name, NET_BUILTIN_NAME) == 0;
  char err[256];
  bool ok = builtin ? net_load_builtin(err, sizeof(err)) : net_load_file(name, err, sizeof(err));
  if (ok && builtin) return;
  mutex_lock(&io_mutex);
  if (ok)
    printf("info string Network loaded from %s\n", name);
  else
    printf("info string Network %s not loaded: %s; the network in use is kept\n",
           builtin ? NET_BUILTIN_NAME : name, err);
  fflush(stdout);
  mutex_unlock(&io_mutex);
}
