// Ctrl-C (SIGINT) as a request to finish cleanly instead of ending the
// process, for runs that must leave their files whole.
#pragma once

// While caught, an interrupt only sets the flag; otherwise it does what it
// did before.
void interrupt_catch(bool on);
bool interrupt_requested();
