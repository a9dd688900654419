#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/cpu.h"
#include "uci/startup.h"
#include "uci/uci.h"

// -h/--help and -v/--version; any other first argument beginning with '-'
// is a mistyped option, since no command begins with one, and is answered
// with the usage rather than run. Returns the exit status, or -1 to go on.
static int command_line_option(int argc, char **argv) {
  if (argc < 2 || argv[1][0] != '-')
    return -1;
  const char *opt = argv[1];
  bool alone = argc == 2;
  if (alone && (!strcmp(opt, "--version") || !strcmp(opt, "-v")))
    return 0;
  if (alone && (!strcmp(opt, "--help") || !strcmp(opt, "-h"))) {
    print_usage(stdout);
    return 0;
  }
  fprintf(stderr, "tarvik: unknown option '%s'\n", opt);
  print_usage(stderr);
  return 2;
}

int main(int argc, char **argv) {
  // Everything past this point may use instructions the processor lacks.
  if (!cpu_startup_check())
    return 1;
  console_init();

  print_engine_info(0);
  if (int status = command_line_option(argc, argv); status >= 0)
    return status;

  engine_startup();
  uci_loop(argc, argv);
  engine_shutdown();
  return 0;
}
