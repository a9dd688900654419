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
  if (argc == 2 && !strcmp(argv[1], "--version")) return 0;
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    print_usage();
    return 0;
  }

  engine_startup();
  uci_loop(argc, argv);
  engine_shutdown();
  return 0;
}
