// The standard streams as the command loop and the benchmark use them.
#pragma once

// Start-up, before anything is read or written: the standard streams pass
// bytes through unchanged, so every system reads and writes the same text
// (lines end in "\n"; a "\r" before it is the command loop's to drop).
void console_init();
