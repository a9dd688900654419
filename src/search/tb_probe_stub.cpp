// Stand-in for the tablebase WDL probe until the prober is built in: no
// table answers.
#include "search/tb_hooks.h"

int TB_probe_wdl(Pos *, int *success) {
  *success = 0;
  return 0;
}
