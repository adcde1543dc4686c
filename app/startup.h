#pragma once
// Process-level helpers that main uses.

// Shows "Terminated" / "Terminated unexpectedly." (a box only on the interface
// thread of a running application, else stderr) and returns; abort follows.
void terminate_handler();

// SIGTERM and SIGINT, every time they come: close any open box, quit every
// running event loop and mark the process as ending, so that main skips what
// is left of start-up and shuts down in order. Needs the application object.
void quit_on_termination_signals();

// True once a termination signal has been handled.
bool termination_requested();
