#include "uci/uci.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "datagen/datagen.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "platform/clock.h"
#include "platform/out.h"
#include "search/control.h"
#include "search/limits.h"
#include "uci/bench.h"
#include "uci/debuglog.h"
#include "uci/notation.h"
#include "uci/options.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION ""
#endif
// A release build carries its version; any other build shows its date.
static const char *const Version = TARVIK_VERSION;

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next blank-separated token in place; null at the end.
static char *next_token(char **p) {
  char *s = *p;
  while (is_blank(*s))
    s++;
  if (!*s) {
    *p = s;
    return nullptr;
  }
  char *e = s;
  while (*e && !is_blank(*e))
    e++;
  if (*e)
    *e++ = 0;
  *p = e;
  return s;
}

static void *alloc_zeroed(size_t n, size_t size) {
  void *p = calloc(n, size);
  if (!p) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  return p;
}

void print_engine_info(int to_uci) {
  out_lock();
  out_printf("%sTarvik %s", to_uci ? "id name " : "", Version);
  if (!*Version) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char *date = __DATE__;  // "Mmm dd yyyy"
    char mon[4] = {date[0], date[1], date[2], 0};
    int month = int((strstr(months, mon) - months) / 3 + 1);
    int day = atoi(date + 4), year = atoi(date + 7);
    out_printf("%02d%02d%02d", day, month, year % 100);
  }
  // The processor variant takes the place of the word size and instruction
  // set tags, so the line says which build to ask for.
  out_printf("%s%s%s%s\n", " ", TARVIK_ARCH, " NUMA",
             to_uci ? "\nid author the Tarvik developers" : " by the Tarvik developers");
  out_unlock();
}

void print_usage(FILE *out) {
  fprintf(out,
          "Usage: tarvik [-h | --help | -v | --version | COMMAND [ARGUMENT...]]\n"
          "\n"
          "A UCI chess engine for standard chess and Chess960. Without arguments it\n"
          "reads UCI commands on standard input and answers on standard output, as a\n"
          "chess GUI or match manager expects. Arguments are joined into one command\n"
          "that is run once (unless one holds a blank: then each is a command), e.g.:\n"
          "  tarvik bench      search the built-in positions, report the speed\n"
          "  tarvik perft 5    count the move paths of length 5 from the start\n"
          "  tarvik datagen positions 1000000 threads 8 out data.tvd\n"
          "                    play training games, write their positions\n"
          "  tarvik \"genfens 16 seed 7 book None\" quit\n"
          "                    print 16 openings as info string genfens lines\n"
          "Besides the UCI commands it knows bench, perft N, d, eval, datagen and\n"
          "genfens; the manual page tarvik(6) describes them and the options.\n"
          "\n"
          "datagen takes key value pairs (defaults in brackets):\n"
          "%s"
          "Progress goes to standard error; stop, quit, end of input or Ctrl-C end a\n"
          "run early, leaving whole records.\n"
          "\n"
          "  -h, --help     print this text and exit\n"
          "  -v, --version  print the identification line and exit\n",
          datagen_usage());
  fflush(out);
}

size_t uci_getline(char **buffer, size_t *size, FILE *stream) {
  if (!*buffer) {
    *size = 100;
    *buffer = static_cast<char *>(alloc_zeroed(*size, 1));
  }
  size_t n = 0;
  for (;;) {
    int c = fgetc(stream);
    if (c == EOF)
      break;
    (*buffer)[n++] = char(c);
    if (n >= *size) {
      // Doubling keeps a huge line linear in its length.
      *size = 2 * n;
      char *grown = static_cast<char *>(realloc(*buffer, *size));
      if (!grown) {
        fprintf(stderr, "Out of memory\n");
        exit(1);
      }
      *buffer = grown;
    }
    if (c == '\n')
      break;
  }
  (*buffer)[n] = 0;
  return n;
}

bool uci_refuse_during_search(const char *what) {
  const bool generating = datagen_running();
  if (!generating && !search_running())
    return false;
  out_lock();
  out_printf("info string %s ignored: %s running\n", what, generating ? "datagen" : "search");
  out_unlock();
  return true;
}

void uci_state_init(UciState *s) {
  s->pos = static_cast<Pos *>(alloc_zeroed(1, sizeof(Pos)));
  // The "eval" command evaluates the game position itself.
  if (!eval_tables_alloc(&s->caches)) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  s->history = static_cast<Stack *>(alloc_zeroed(UCI_HISTORY_SIZE, sizeof(Stack)));
  s->moves = static_cast<ScoredMove *>(alloc_zeroed(UCI_MOVE_BUFFER, sizeof(ScoredMove)));
  s->scratch = static_cast<Pos *>(alloc_zeroed(1, sizeof(Pos)));
  s->scratch_stack = static_cast<Stack *>(alloc_zeroed(2, sizeof(Stack)));
  s->history[UCI_ROOT_RECORD - 1].end_moves = s->moves;
  s->pos->st = &s->history[UCI_ROOT_RECORD];
  pos_set(s->pos, StartFEN, 0);
  s->received = now();
  s->from_arguments = false;
}

void uci_state_free(UciState *s) {
  eval_tables_free(&s->caches);
  free(s->pos);
  free(s->history);
  free(s->moves);
  free(s->scratch);
  free(s->scratch_stack);
  *s = UciState{};
}

// Makes the history below the current record hold the positions that led
// to it, and hides the keys of positions seen only once so that the search
// does not score a single return to them as a draw.
static void prepare_history(UciState *s) {
  Stack *st = s->pos->st;
  int p = st->plies_from_null;
  if (p > 99)
    st->plies_from_null = uint8_t(p = 99);
  int w = p > 5 ? p : 5;
  Stack *wrap = &s->history[UCI_ROOT_RECORD];
  for (int i = 1; i <= w; i++)
    if (st - i < wrap)
      copy_fields(st - i, st - i + 100, STACK_POSITION);
  // A position seen once before the root is no draw when the search returns
  // to it, so it loses its key; one that recurs keeps it. The root counts as
  // a recurrence, so a root that repeats an earlier position stays known as
  // repeated (the tablebase ranking asks).
  for (int i = 1; i <= p; i++) {
    bool repeated = i >= 4 && st->key == (st - i)->key;
    for (int j = i + 4; j <= p && !repeated; j++)
      repeated = (st - j)->key == (st - i)->key;
    if (!repeated)
      (st - i)->key = 0;
  }
  (st - 1)->end_moves = s->moves;
}

static void copy_fen_text(char *dst, const char *src) {
  while (is_blank(*src))
    src++;
  size_t n = strlen(src);
  if (n > 127)
    n = 127;
  memcpy(dst, src, n);
  while (n > 0 && is_blank(dst[n - 1]))
    n--;
  dst[n] = 0;
}

void uci_position(UciState *s, char *args) {
  char *moves = strstr(args, "moves");
  if (moves) {
    if (moves > args)
      moves[-1] = 0;
    moves += 5;
  }
  char fen[128];
  if (strncmp(args, "fen", 3) == 0)
    copy_fen_text(fen, args[3] ? args + 4 : args + 3);
  else if (strncmp(args, "startpos", 8) == 0)
    strcpy(fen, StartFEN);
  else
    return;
  int chess960 = search_options.chess960;
  s->scratch->st = s->scratch_stack;
  if (!*fen || !pos_set(s->scratch, fen, chess960)) {
    out_lock();
    out_printf("info string Invalid FEN: %s\n", fen);
    out_unlock();
    return;
  }
  Pos *pos = s->pos;
  pos->st = &s->history[UCI_ROOT_RECORD];
  pos_set(pos, fen, chess960);
  if (moves) {
    int since_wrap = 0;
    for (char *tok; (tok = next_token(&moves));) {
      Move m = uci_to_move(pos, tok);
      if (m == MOVE_NONE)
        break;
      do_move(pos, m, gives_check(pos, pos->st, m));
      pos->game_ply++;
      if (++since_wrap == 100) {
        since_wrap = 0;
        Stack *root = &s->history[UCI_ROOT_RECORD];
        copy_fields(root, pos->st, STACK_POSITION);
        pos->st = root;
        pos_set_check_info(pos);
        if (root->rule50 > 100)
          root->rule50 = 100;
        if (root->plies_from_null > 100)
          root->plies_from_null = 100;
      }
    }
  }
  prepare_history(s);
}

static int64_t read_number(const char *tok) { return tok ? strtoll(tok, nullptr, 10) : 0; }

static int read_int(const char *tok) {
  int64_t v = read_number(tok);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v);
}

void uci_clear_limits() {
  Limits.time[WHITE] = Limits.time[BLACK] = Limits.inc[WHITE] = Limits.inc[BLACK] = 0;
  Limits.npmsec = Limits.movestogo = Limits.depth = Limits.movetime = Limits.mate = 0;
  Limits.infinite = Limits.ponder = 0;
  Limits.nodes = 0;
  Limits.num_searchmoves = 0;
}

// Reads a limit keyword and its value; false when tok is none.
static bool parse_go_limit(const char *tok, char **args) {
  struct IntLimit {
    const char *name;
    int *field;
  };
  const IntLimit ints[] = {{"wtime", &Limits.time[WHITE]},   {"btime", &Limits.time[BLACK]},
                           {"winc", &Limits.inc[WHITE]},     {"binc", &Limits.inc[BLACK]},
                           {"movestogo", &Limits.movestogo}, {"depth", &Limits.depth},
                           {"movetime", &Limits.movetime},   {"mate", &Limits.mate}};
  for (const IntLimit &l : ints)
    if (strcmp(tok, l.name) == 0) {
      *l.field = read_int(next_token(args));
      return true;
    }
  if (strcmp(tok, "nodes") == 0)
    Limits.nodes = read_number(next_token(args));
  else if (strcmp(tok, "infinite") == 0)
    Limits.infinite = 1;
  else if (strcmp(tok, "ponder") == 0)
    Limits.ponder = 1;
  else
    return false;
  return true;
}

void uci_parse_go(UciState *s, char *args) {
  // The clock runs from when the line was read: ending a previous search
  // and applying settings come out of this one's time.
  Limits.start_time = s->received;
  uci_clear_limits();
  // The move list runs up to the next keyword, so that limits may follow it.
  bool in_moves = false;
  for (char *tok; (tok = next_token(&args));) {
    if (parse_go_limit(tok, &args))
      in_moves = false;
    else if (strcmp(tok, "searchmoves") == 0)
      in_moves = true;
    else if (in_moves && Limits.num_searchmoves < 256)  // a longer list is cut
      Limits.searchmoves[Limits.num_searchmoves++] = uci_to_move(s->pos, tok);
  }
}

void uci_go(UciState *s, char *args) {
  if (datagen_running() && uci_refuse_during_search("go"))
    return;
  // A search still running is stopped and answers first: waiting for it to
  // end by itself could take for ever, with the loop deaf to "stop" and
  // "quit" meanwhile. So every "go" gets its own "bestmove", in order.
  search_end();
  process_delayed_settings();
  uci_parse_go(s, args);
  search_settings_from_options();
  search_start(s->pos);
}

// Both static evaluations from White's point of view, internal units and
// centipawns; the one UseNetwork chooses comes first.
static void print_eval(Pos *pos, EvalCaches *caches) {
  Value hand = evaluate_handcrafted(pos, caches), net = net_evaluate(pos, nullptr);
  if (stm(pos) == BLACK)
    hand = -hand, net = -net;
  bool use_net = eval_options.use_network;
  Value v = use_net ? net : hand, other = use_net ? hand : net;
  out_printf("Evaluation: %d (cp %d) %s\n", v, v * 100 / PawnValueEg,
             use_net ? "network" : "hand-crafted");
  out_printf("Other evaluation: %d (cp %d) %s\n", other, other * 100 / PawnValueEg,
             use_net ? "hand-crafted" : "network");
}

static void print_error(const std::string &error) {
  out_lock();
  out_printf("info string %s\n", error.c_str());
  out_unlock();
}

// A run started from the command line is waited for, so that the process
// lives until the file is written.
static void run_datagen_command(UciState *s, const char *cmd, const char *args) {
  std::string error;
  if (cmd[0] == 'g') {
    if (!genfens(args, &error))
      print_error(error);
    return;
  }
  DatagenConfig config;
  // The games are played with the evaluation UseNetwork chooses.
  eval_settings = eval_options;
  if (!datagen_parse(args, &config, &error) || !datagen_start(config, &error)) {
    print_error(error);
    return;
  }
  if (s->from_arguments)
    datagen_wait();
}

bool uci_execute(UciState *s, char *line) {
  s->received = now();
  size_t len = strlen(line);
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
    line[--len] = 0;
  char *cmd = line;
  while (is_blank(*cmd))
    cmd++;
  char *args = cmd;
  while (*args && !is_blank(*args))
    args++;
  if (*args) {
    *args++ = 0;
    while (is_blank(*args))
      args++;
  }

  // Answers can come while the search threads print their lines piece by
  // piece holding the output channel; they take it too, so that no line cuts
  // another.
  if (strcmp(cmd, "quit") == 0 || strcmp(cmd, "stop") == 0) {
    search_stop();
    datagen_stop();
    if (cmd[0] == 'q')
      return true;
  } else if (strcmp(cmd, "ponderhit") == 0) {
    search_ponderhit();
  } else if (strcmp(cmd, "uci") == 0) {
    print_engine_info(1);
    out_lock();
    out_printf("\n");
    print_options();
    out_printf("uciok\n");
    out_unlock();
  } else if (strcmp(cmd, "debug") == 0) {
    // GUIs send "debug on|off"; the engine has no debug mode beyond the log.
  } else if (strcmp(cmd, "ucinewgame") == 0) {
    if (uci_refuse_during_search("ucinewgame"))
      return false;
    search_new_game();
  } else if (strcmp(cmd, "isready") == 0) {
    // Pending thread and table changes wait until a running search is over.
    if (!search_running())
      process_delayed_settings();
    out_line("readyok\n");
  } else if (strcmp(cmd, "go") == 0) {
    uci_go(s, args);
  } else if (strcmp(cmd, "position") == 0) {
    uci_position(s, args);
  } else if (strcmp(cmd, "setoption") == 0) {
    setoption(args);
  } else if (strcmp(cmd, "bench") == 0) {
    if (uci_refuse_during_search("bench"))
      return false;
    benchmark(s->pos, args);
  } else if (strcmp(cmd, "datagen") == 0 || strcmp(cmd, "genfens") == 0) {
    if (uci_refuse_during_search(cmd))
      return false;
    run_datagen_command(s, cmd, args);
  } else if (strcmp(cmd, "d") == 0) {
    out_lock();
    print_pos(s->pos);
    out_unlock();
  } else if (strcmp(cmd, "eval") == 0) {
    out_lock();
    print_eval(s->pos, &s->caches);
    out_unlock();
  } else if (strcmp(cmd, "perft") == 0) {
    if (uci_refuse_during_search("perft"))
      return false;
    char text[96];
    snprintf(text, sizeof text, "%d %d %d current perft", delayed_settings.tt_size,
             delayed_settings.num_threads, read_int(args));
    benchmark(s->pos, text);
  } else {
    out_line("Unknown command: %s %s\n", cmd, args);
  }
  return false;
}

// Commands piped in end with the input: a search with a limit of its own
// answers first, since its move is what the sender asked for. An infinite
// or ponder search would never end by itself, so "quit" stops it.
static void end_of_input() {
  bool open_ended = __atomic_load_n(&Limits.ponder, __ATOMIC_RELAXED) || Limits.infinite;
  if (!open_ended)
    search_wait();
}

void uci_loop(int argc, char **argv) {
  UciState s;
  uci_state_init(&s);

  // Arguments form one command ("tarvik bench 16 1 13"), unless one of
  // them holds a blank: then each is a command of its own, as testing
  // frameworks call engines ("tarvik "genfens 8 seed 1 book None" quit").
  bool one_per_argument = false;
  size_t size = 1024, total = 0;
  for (int i = 1; i < argc; i++) {
    total += strlen(argv[i]) + 1;
    one_per_argument = one_per_argument || strchr(argv[i], ' ');
  }
  if (total + 1 > size)
    size = total + 1;
  char *line = static_cast<char *>(alloc_zeroed(size, 1));
  s.from_arguments = argc > 1;

  if (one_per_argument) {
    for (int i = 1; i < argc; i++) {
      strcpy(line, argv[i]);
      if (uci_execute(&s, line))
        break;
    }
  } else if (argc > 1) {
    for (int i = 1; i < argc; i++) {
      strcat(line, argv[i]);
      strcat(line, " ");
    }
    uci_execute(&s, line);
  } else {
    for (;;) {
      if (uci_getline(&line, &size, stdin) == 0) {
        end_of_input();
        strcpy(line, "quit");
      } else {
        debug_log_input(line);
      }
      if (uci_execute(&s, line))
        break;
    }
  }

  datagen_stop();
  search_wait();
  free(line);
  uci_state_free(&s);
}
