import QtQuick 2.15

// A reference location: X and Y. The N/Diff cell also offers "Diff"
// (defined only there).
Cell_base {
    property var probe_error_enabled: location && location.diff ? true : undefined
}
