#pragma once
// The one-second beat of the site and refresh loops.
#include <QThread>

// Milliseconds in one loop second: 1000, unless a test build shortens it
// through CONF/test_second_ms (1 to 1000).
int loop_second_ms();

inline void sleep_loop_seconds(int n) { QThread::msleep(ulong(n) * ulong(loop_second_ms())); }
