import QtQuick 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import brevix.plc 1.0

// One production socket: its enable box, its result lamp and code, and its
// pass and fail counters from the register image.
ColumnLayout {
    id: sock

    property string device: "A1"
    property string cell: "S1"
    property int pass_addr: 0
    property int fail_addr: 0
    property var used_addr: [0, 0]          // enable relay: word, bit
    property bool ov: true
    property int code: 0
    readonly property int pass: passWord.value
    readonly property int fail: failWord.value
    property url lamp: "qrc:/qml/res/black.png"
    property bool compact: false             // the narrow layout of eight sockets a site

    readonly property int numberSize: 14

    visible: ov
    spacing: 0

    ChkBox {
        id: enable
        objectName: "enable"
        text: mw.mm[sock.device] + " : " + sock.cell
        checked: Machine.socketEnabled(plc, sock.used_addr)
        padding: 1
        spacing: 2
        font.pixelSize: sock.compact ? 11 : 13
        // Eight sockets a site leave no room for the label beside the box:
        // it wraps into two lines there.
        Layout.preferredWidth: sock.compact ? 44 : implicitWidth
        contentItem: Text {
            leftPadding: enable.indicator.width + enable.spacing
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            text: enable.text
            font: enable.font
            color: enable.palette.windowText
        }
        onClicked: Machine.setSocketEnabled(plc, sock.used_addr, checked)
    }
    RowLayout {
        spacing: 4
        Layout.leftMargin: enable.leftPadding
        Image {
            objectName: "lamp"
            source: sock.lamp
            sourceSize.width: 20
            sourceSize.height: 20
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
        Text {
            objectName: "code"
            text: String(sock.code)
            font.pixelSize: sock.numberSize
        }
    }
    // Pass over fail where the cell is narrow, side by side otherwise.
    GridLayout {
        columns: sock.compact ? 1 : 2
        rowSpacing: 0
        columnSpacing: 6
        Layout.leftMargin: enable.leftPadding
        Text {
            objectName: "pass"
            text: String(sock.pass)
            color: "darkgreen"
            font.pixelSize: sock.numberSize
        }
        Text {
            objectName: "fail"
            text: String(sock.fail)
            color: "firebrick"
            font.pixelSize: sock.numberSize
        }
    }

    PlcWord { id: passWord; address: sock.pass_addr }
    PlcWord { id: failWord; address: sock.fail_addr }
    // Every change the cell sees goes to the log, not only its counters'.
    Connections {
        target: plc
        function onDdChanged(dda, ddv) {
            if (!mw)
                return  // the window is going away; the PLC layer still reports
            console.debug(mw.category, "dda:", sock.device, sock.cell, dda, ddv)
        }
    }
    Connections {
        target: srv
        function onRunFound(device) {
            if (!mw)
                return
            console.debug(mw.category, "runFound:", sock.device, sock.cell, device)
            if (device === sock.device)
                sock.lamp = "res/orange.png"
        }
        function onResultFound(device, cell, code) {
            if (!mw)
                return
            console.debug(mw.category, "resultFound:", sock.device, sock.cell, device, cell, code)
            if (device !== sock.device || cell !== sock.cell)
                return
            sock.code = code
            sock.lamp = code === 0 ? "res/green.png" : "res/red.png"
        }
    }
}
