#pragma once
// Process-level helpers that main uses.

// Shows "Terminated" / "Terminated unexpectedly." (a box only on the interface
// thread of a running application, else stderr) and returns; abort follows.
void terminate_handler();

// SIGTERM and SIGINT quit the event loop, so shut-down runs in order.
void quit_on_termination_signals();
