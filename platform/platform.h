#pragma once
// Small stand-ins for services that the Windows build takes from the OS.
#include <QString>

namespace platform {

// COM for the calling thread. Returns an HRESULT-like code: < 0 is a failure.
long co_initialize();
void co_uninitialize();

// Resets the display's idle timer once. Returns 0 on failure, like the OS call.
unsigned keep_display_on();

// The machine-wide application-data folder: $BREVIX_DATA_DIR, else /var/lib.
QString common_appdata_dir();

// Gives the file's group read and write access; never touches "other".
bool grant_group_rw(const QString& path);

// A critical box with one OK button, modal. Without a display (offscreen or
// minimal platform, or no GUI application), off the interface thread, or once
// dismiss_boxes() has run, it writes "title: text" to stderr instead.
void critical_box(const QString& title, const QString& text);

// Closes every box critical_box has open (their calls return) and shows no
// more: the process is ending and nobody is to be waited for. Interface thread.
void dismiss_boxes();

// True when boxes would block without anybody to close them.
bool headless();

}  // namespace platform
