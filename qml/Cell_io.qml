import QtQuick 2.15

// An input, output or reject location: X, Y and the two probed heights
// (0 where the location has none).
Cell_base {
    property var lz_addr: location ? location.lz : undefined
    property var rz_addr: location ? location.rz : undefined
    label: device + " : " + cell
    shown: [x_addr, y_addr, lz_addr, rz_addr]
    captions: ["X", "Y", qsTr("L"), qsTr("R")]
}
