#include "platform/console.h"

// POSIX streams never translate line ends.
void console_init() {}
