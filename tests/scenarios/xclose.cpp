/*
 * Sends one WM_PROTOCOLS client message over a display connection opened just for this call; false
 * means the display did not open or Xlib could not send the event.
 */
#include "xclose.h"

#include <X11/Xlib.h>

namespace scenario {

bool send_close_request(const std::string& display, unsigned long window)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 means the data is passed as longs.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    return sent != 0;
}

}  // namespace scenario
