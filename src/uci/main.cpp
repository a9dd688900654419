#include <cstdio>

#include "uci/options.h"
#include "uci/uci.h"

int main(int argc, char **argv) {
  // The attack tables and bit counts rely on these instructions; without
  // them the first slider lookup would fault.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt")) {
    fprintf(stderr, "Tarvik needs a processor with the BMI2 and POPCNT instructions.\n");
    return 1;
  }

  print_engine_info(0);
  // This build has no NUMA placement and no large-page allocation yet.
  option_hide(OPT_NUMA);
  option_hide(OPT_LARGE_PAGES);
  options_init();

  uci_loop(argc, argv);

  options_free();
  return 0;
}
