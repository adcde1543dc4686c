#pragma once
// Kept apart from Qt: Xlib's macros clash with Qt's names.
#include <string>

namespace scenario {
// Sends the window system's close request (WM_DELETE_WINDOW) to `window`.
bool send_close_request(const std::string& display, unsigned long window);
}
