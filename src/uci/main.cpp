#include <cstdio>
#include <cstring>

#include "platform/cpu.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/numa.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebase/tbprobe.h"
#include "uci/debuglog.h"
#include "uci/options.h"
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

  // Every table is written here, before the first search thread exists.
  engine_tables_init();

  threads_init();
  bool numa = numa_init();
  if (!numa) placement.numa_enabled = delayed_placement.numa_enabled = 0;
  Threads.num_threads = 1;
  thread_create(0);
  if (!numa) option_hide(OPT_NUMA);
  if (!large_pages_supported()) option_hide(OPT_LARGE_PAGES);
  options_init();

  uci_loop(argc, argv);

  // The log's close takes the output lock, which threads_exit destroys.
  debug_log_close();
  threads_exit();
  if (numa) numa_exit();
  TB_init("");
  options_free();
  tt_free();
  return 0;
}
