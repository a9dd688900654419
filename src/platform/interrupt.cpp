/*
 * Swaps in a SIGINT handler that only sets a flag, and restores the earlier handler when catching
 * ends.
 */
#include "platform/interrupt.h"

#include <csignal>

static volatile std::sig_atomic_t interrupted;
static void (*previous_handler)(int) = SIG_DFL;

static void on_interrupt(int) { interrupted = 1; }

void interrupt_catch(bool on) {
  if (on) {
    // Cleared before the handler goes in, so a new interrupt is not wiped out.
    interrupted = 0;
    previous_handler = std::signal(SIGINT, on_interrupt);
    if (previous_handler == SIG_ERR)
      previous_handler = SIG_DFL;
  } else {
    std::signal(SIGINT, previous_handler);
  }
}

bool interrupt_requested() { return interrupted != 0; }
