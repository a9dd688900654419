#include "uci/uci.h"

#include <cstdlib>
#include <cstring>

#include "search/limits.h"
#include "uci/options.h"

SearchLimits Limits;

static const char *const Version = "";

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static void *alloc_zeroed(size_t n, size_t size) {
  void *p = calloc(n, size);
  if (!p) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  return p;
}

void print_engine_info(int to_uci) {
  printf("Tarvik %s", Version);
  if (!*Version) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char *date = __DATE__;  // "Mmm dd yyyy"
    char mon[4] = {date[0], date[1], date[2], 0};
    int month = int((strstr(months, mon) - months) / 3 + 1);
    int day = atoi(date + 4), year = atoi(date + 7);
    printf("%02d%02d%02d", day, month, year % 100);
  }
  printf("%s%s%s%s\n", " 64", " BMI2", " NUMA",
         to_uci ? "\nid author the Tarvik developers" : " by the Tarvik developers");
  fflush(stdout);
}

size_t uci_getline(char **buffer, size_t *size, FILE *stream) {
  if (!*buffer) {
    *size = 100;
    *buffer = static_cast<char *>(alloc_zeroed(*size, 1));
  }
  size_t n = 0;
  for (;;) {
    int c = fgetc(stream);
    if (c == EOF) break;
    (*buffer)[n++] = char(c);
    if (n >= *size) {
      *size = n + 100;
      char *grown = static_cast<char *>(realloc(*buffer, *size));
      if (!grown) {
        fprintf(stderr, "Out of memory\n");
        exit(1);
      }
      *buffer = grown;
    }
    if (c == '\n') break;
  }
  (*buffer)[n] = 0;
  return n;
}

bool uci_refuse_during_search(const char *) { return false; }

void uci_clear_limits() {
  Limits.time[WHITE] = Limits.time[BLACK] = Limits.inc[WHITE] = Limits.inc[BLACK] = 0;
  Limits.npmsec = Limits.movestogo = Limits.depth = Limits.movetime = Limits.mate = 0;
  Limits.infinite = Limits.ponder = 0;
  Limits.nodes = 0;
  Limits.num_searchmoves = 0;
}

static bool uci_execute(char *line) {
  size_t len = strlen(line);
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
  char *cmd = line;
  while (is_blank(*cmd)) cmd++;
  char *args = cmd;
  while (*args && !is_blank(*args)) args++;
  if (*args) {
    *args++ = 0;
    while (is_blank(*args)) args++;
  }

  if (strcmp(cmd, "quit") == 0) return true;
  if (strcmp(cmd, "stop") == 0) {
  } else if (strcmp(cmd, "ponderhit") == 0) {
    Limits.ponder = 0;
  } else if (strcmp(cmd, "uci") == 0) {
    printf("id name ");
    print_engine_info(1);
    printf("\n");
    print_options();
    printf("uciok\n");
    fflush(stdout);
  } else if (strcmp(cmd, "ucinewgame") == 0) {
    if (uci_refuse_during_search("ucinewgame")) return false;
  } else if (strcmp(cmd, "isready") == 0) {
    printf("readyok\n");
    fflush(stdout);
  } else if (strcmp(cmd, "setoption") == 0) {
    setoption(args);
  } else {
    printf("Unknown command: %s %s\n", cmd, args);
    fflush(stdout);
  }
  return false;
}

void uci_loop(int argc, char **argv) {

  size_t size = 1024, total = 0;
  for (int i = 1; i < argc; i++) total += strlen(argv[i]) + 1;
  if (total + 1 > size) size = total + 1;
  char *line = static_cast<char *>(alloc_zeroed(size, 1));
  for (int i = 1; i < argc; i++) {
    strcat(line, argv[i]);
    strcat(line, " ");
  }

  if (argc == 1 && uci_getline(&line, &size, stdin) == 0) strcpy(line, "quit");
  for (;;) {
    bool quit = uci_execute(line);
    if (argc > 1 || quit) break;
    if (uci_getline(&line, &size, stdin) == 0) strcpy(line, "quit");
  }

  free(line);
}
