#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"

// In text mode the C library would turn every "\n" written into "\r\n" and
// stop reading input at a Ctrl-Z byte; binary mode gives the same bytes as
// on other systems. Input lines ending in "\r\n" are trimmed by the reader.
void console_init() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}
