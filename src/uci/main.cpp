#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/cpu.h"
#include "uci/startup.h"
#include "uci/uci.h"

int main(int argc, char **argv) {
  // Everything past this point may use instructions the processor lacks.
  if (!cpu_startup_check()) return 1;
  console_init();

  print_engine_info(0);
  if (argc > 1 && argv[1][0] == '-') {
    const char *opt = argv[1];
    bool alone = argc == 2;
    if (alone && (!strcmp(opt, "--version") || !strcmp(opt, "-v"))) return 0;
    if (alone && (!strcmp(opt, "--help") || !strcmp(opt, "-h"))) {
      print_usage(stdout);
      return 0;
    }
    // No command begins with '-', so this is a mistyped option: say how
    // the program is used rather than run it as a command.
    fprintf(stderr, "tarvik: unknown option '%s'\n", opt);
    print_usage(stderr);
    return 2;
  }

  engine_startup();
  uci_loop(argc, argv);
  engine_shutdown();
  return 0;
}
