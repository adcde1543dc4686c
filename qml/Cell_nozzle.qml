import QtQuick 2.15

// A nozzle reference: X, Y and the nozzle's offsets.
Cell_base {
    property var off_x_addr: location ? location.off_x : undefined
    property var off_y_addr: location ? location.off_y : undefined
    shown: [x_addr, y_addr, off_x_addr, off_y_addr]
    captions: ["X", "Y", qsTr("OX"), qsTr("OY")]
}
