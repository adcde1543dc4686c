import QtQuick 2.15
import QtQuick.Controls 2.15
import "Machine.js" as Machine

// The window's commands, shared by the menus and the tool bar. What each one
// reaches goes through Machine.js; the popups are the window's.
QtObject {
    id: acts

    // The actions by name, for the pages and the tests.
    readonly property var byName: ({
        "exit": exit, "write": write, "read": read, "probe": probe,
        "open": open, "close": close, "drive": drive, "panic": panic,
        "srv_start": srvStart, "srv_stop": srvStop, "status": status,
        "about": about, "home": home, "connect": connect,
        "settings": settings, "position": position, "automatic": automatic
    })

    readonly property Action exit: Action {
        text: qsTr("Exit")
        icon.source: "qrc:/qml/res/exit.png"
        shortcut: StandardKey.Quit
        onTriggered: Qt.quit()
    }
    readonly property Action write: Action {
        text: qsTr("Write/Plc")
        icon.source: "qrc:/qml/res/save-icon.png"
        enabled: mw.port_active      // nothing could reach the PLC
        onTriggered: { console.log(mw.category, "write/plc"); Machine.writePlc(plc) }
    }
    readonly property Action read: Action {
        text: qsTr("Read/Plc")
        icon.source: "qrc:/qml/res/load-icon.png"
        enabled: mw.port_active      // nothing could reach the PLC
        onTriggered: { console.log(mw.category, "read/plc"); Machine.readPlc(plc) }
    }
    readonly property Action probe: Action {
        text: qsTr("Probe")
        icon.source: "qrc:/qml/res/probe.png"
        enabled: mw.port_active      // nothing could reach the PLC
        onTriggered: { mw.undo_selection(); Machine.probe(plc) }
    }
    readonly property Action open: Action {
        text: qsTr("Plc/Open")
        icon.source: "qrc:/qml/res/ic_open_in_browser_black_48dp.png"
        enabled: !mw.port_active
        onTriggered: Machine.openPlc(plc, wd.serial_port)
    }
    readonly property Action close: Action {
        text: qsTr("Plc/Close")
        icon.source: "qrc:/qml/res/ic_highlight_off_black_48dp.png"
        enabled: mw.port_active
        onTriggered: Machine.closePlc(plc)
    }
    readonly property Action drive: Action {
        text: qsTr("Drive")
        enabled: mw.port_active
        onTriggered: Machine.drive(plc)
    }
    readonly property Action panic: Action {
        text: qsTr("Panic")
        onTriggered: Machine.panic(plc)
    }
    readonly property Action srvStart: Action {
        text: qsTr("Srv/Start")
        enabled: !mw.srv_running
        onTriggered: { mw.srv_user_stopped = false; Machine.startService(srv) }
    }
    readonly property Action srvStop: Action {
        text: qsTr("Srv/Stop")
        enabled: mw.srv_running
        onTriggered: { mw.srv_user_stopped = true; Machine.stopService(srv) }
    }
    readonly property Action status: Action {
        text: mw.status_timer.running ? qsTr("Status Off") : qsTr("Status On")
        // From the first use on, the timer stays as the operator left it.
        onTriggered: mw.status_timer.running = !mw.status_timer.running
    }
    readonly property Action about: Action {
        text: qsTr("About")
        icon.source: "qrc:/qml/res/about.png"
        onTriggered: mw.about_popup.open()
    }
    readonly property Action home: Action {
        text: qsTr("Home")
        icon.source: "qrc:/qml/res/home.png"
        onTriggered: {
            mw.undo_selection()
            var r = Machine.home(plc, srv)
            if (r === Machine.POSITION_UNREAD)
                mw.error_popup.add(qsTr("Machine"), qsTr("Home: the position could not be read; nothing was moved."))
            else if (r === Machine.NOT_MOVED)
                mw.error_popup.add(qsTr("Machine"), qsTr("Home: a move was not sent; the head did not go back."))
        }
    }
    readonly property Action connect: Action {
        text: qsTr("Connect")
        icon.source: "qrc:/qml/res/connect.png"
        onTriggered: {
            mw.connected = true
            mw.submitContact()
            console.log(mw.category, "request sent;")
        }
    }
    readonly property Action settings: Action {
        text: qsTr("Settings")
        icon.source: "qrc:/qml/res/settings.png"
        onTriggered: { mw.param_popup.fill(plc); mw.param_popup.open() }
    }
    readonly property Action position: Action {
        text: qsTr("Position")
        icon.source: "qrc:/qml/res/positioning.png"
        onTriggered: { mw.show_page("Positioning.qml"); Machine.light(plc, true) }
    }
    readonly property Action automatic: Action {
        text: qsTr("Automatic")
        icon.source: "qrc:/qml/res/automatic.png"
        onTriggered: { mw.show_page("Automatic.qml"); Machine.light(plc, false) }
    }
}
