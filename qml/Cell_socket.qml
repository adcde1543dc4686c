import QtQuick 2.15

// A programmer socket: X, Y and the socket heights, labelled with the site's
// number; its own V/Assist aligns it alone.
Cell_base {
    id: root
    property var lz_addr: location ? location.lz : undefined
    property var rz_addr: location ? location.rz : undefined
    signal assist()
    label: mw.mm[device] + " : " + cell
    shown: [x_addr, y_addr, lz_addr, rz_addr]
    captions: ["X", "Y", qsTr("L"), qsTr("R")]
    button_width: 64

    Btn {
        objectName: "assistButton"
        implicitWidth: Math.max(64, implicitContentWidth + leftPadding + rightPadding)
        text: qsTr("V/Assist")
        onClicked: root.assist()
    }
}
