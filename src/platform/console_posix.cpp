#include "platform/console.h"

#include <cstdio>

// POSIX streams never translate line ends.
void console_init() {}
