#pragma once
// The PLC address lists of group P8 (what a synchronisation pushes and a
// refresh pulls), and the socket mode the push masks the enable words with.
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <set>

// Fills the three lists from P8/sync, P8/global and P8/r of the global store
// (built-in defaults for missing keys). Called once at start-up.
void load_plc_lists();

// Copies of the lists as loaded. Until load_plc_lists runs they are empty.
QList<quint16> plc_sync_list();
std::set<quint16> plc_global_set();
std::set<quint16> plc_r_set();
// Whether a data register lives in the global store only.
bool plc_is_global(quint16 dda);

// Parses a P8 list text: decimal numbers split at ",", empty parts kept; a
// part that is not an unsigned 16-bit number gives 0.
QList<quint16> parse_plc_list(const QString& text);

// Default list texts.
QString default_sync_list_text();
QString default_global_list_text();
QString default_r_list_text();

// The socket mode of the current job ("S1", "S4", "S8"). Until the job model
// installs its own source, the per-job CONF/Mode (default "S4") is read.
QString plc_socket_mode();
void set_socket_mode_source(std::function<QString()> source);
// Bits of a socket-enable word a mode keeps (0 for an unknown mode).
quint16 socket_mode_mask(const QString& mode);
