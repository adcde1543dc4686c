import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import about 1.0
import "Machine.js" as Machine

// The operator window: its state for the pages, the page area and the popups.
// The actions, menus, tool bar, start-up and the objects' reports live in
// files of their own (WindowActions, WindowMenus, WindowToolBar, StartUp,
// ReelStepper, ConnectProgress, ErrorReports).
ApplicationWindow {
    id: mw
    objectName: "mainWindow"
    visible: true
    width: 1024
    height: 768
    Material.theme: Material.Dark
    Material.accent: Material.Purple
    title: aid.model + " [" + wd.serial_port + ", " + wd.serial_baud + "] (" + aid.version + ")"

    // --- Window state read and written by the pages ----------------------
    property bool booting: true
    property bool srv_running: srv.active
    property bool srv_user_stopped: false
    property int option: 0
    property bool connected: false
    property bool port_active: plc.active
    property var mm: ({ "A1": "1", "A2": "2", "B1": "3", "B2": "4" })
    property bool xy_enabled: false
    property bool probe_left_enabled: false
    property bool probe_right_enabled: false
    property bool probe_error_enabled: false
    property var active_addrs: []
    property var deactive_btn: null
    // The selected teach location's code (0: none); its cell is drawn selected.
    property int selected_code: 0

    // Log lines of the window and the pages: console.log(mw.category, ...).
    property alias category: logCategory
    // The page area and the popups, for the pages and the tests.
    property alias page_loader: pageLoader
    property alias error_popup: errorPopup
    property alias calc_popup: calcPopup
    property alias param_popup: paramPopup
    property alias sync_popup: syncPopup
    property alias update_popup: updatePopup
    property alias connect_popup: connectPopup
    property alias about_popup: aboutPopup
    property alias quit_dialog: quitDialog
    property alias status_timer: startUp.status_timer
    property alias step_timer: stepTimer
    property alias step_combo: toolBar.step_combo
    property alias reloc: relocPopup
    // The actions by name, for the pages and the tests.
    readonly property var actions: windowActions.byName

    signal submitContact()

    // Selects a teach cell ({cell, btn}); the previous selection is undone first.
    function wrap(arg) {
        if (deactive_btn)
            deactive_btn()
        var cell = arg.cell
        selected_code = cell.code
        xy_enabled = true
        probe_left_enabled = cell.lz_addr !== undefined
        probe_right_enabled = cell.rz_addr !== undefined
        probe_error_enabled = cell.probe_error_enabled !== undefined
        active_addrs = cell.active_addresses
        deactive_btn = function () {
            selected_code = 0
            xy_enabled = false
            probe_left_enabled = false
            probe_right_enabled = false
            probe_error_enabled = false
        }
    }
    function f_delay_run(f) { f() }
    function padding(s, len) {
        var out = String(s)
        while (out.length < len)
            out += " "
        return out
    }
    function undo_selection() {
        if (deactive_btn)
            deactive_btn()
    }
    function show_page(file) {
        pageLoader.source = Qt.resolvedUrl(file)
    }

    LoggingCategory {
        id: logCategory
        name: "com.qt.category"
        defaultLogLevel: LoggingCategory.Debug
    }

    Tev {
        id: aid
        Component.onCompleted: {
            var rows = [[qsTr("Company"), aid.company], [qsTr("Product"), aid.product], [qsTr("Model"), aid.model],
                        [qsTr("Date"), aid.date], [qsTr("Time"), aid.time], [qsTr("Revision"), aid.revision]]
            for (var i = 0; i < rows.length; ++i)
                aboutPopup.entries.append({ "title": rows[i][0], "value": rows[i][1] })
        }
    }

    WindowActions { id: windowActions }
    menuBar: WindowMenus { acts: windowActions }
    header: WindowToolBar {
        id: toolBar
        acts: windowActions
        stepper: stepTimer
        alarm_word: errorReports.alarm_word
    }

    // --- Page area -------------------------------------------------------
    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        property url last_source
        source: Qt.resolvedUrl("Positioning.qml")
        onSourceChanged: if (source != "") last_source = source
        function reload() {
            source = ""
            source = last_source
        }
    }
    Shortcut {
        sequence: "F5"
        context: Qt.ApplicationShortcut
        onActivated: { console.error(logCategory, "f5"); pageLoader.reload() }
    }

    // --- Start-up, status polling and the PLC's reports --------------------
    Component.onCompleted: {
        Machine.openPlc(plc, wd.serial_port)
        vision.register_templ()
    }
    StartUp { id: startUp; category: logCategory; sync_popup: syncPopup; update_popup: updatePopup }
    ReelStepper { id: stepTimer }
    ConnectProgress { category: logCategory; popup: connectPopup; pages: pageLoader }
    ErrorReports { id: errorReports; errors: errorPopup; alignment: calcPopup }

    // --- Popups ----------------------------------------------------------
    // Sizes are parts of the whole window, header and menu bar included.
    TextPopup { id: syncPopup; objectName: "syncPopup"; width: mw.width * 0.6; height: mw.height * 0.2 }
    TextPopup { id: updatePopup; objectName: "updatePopup"; width: mw.width * 0.6; height: mw.height * 0.2 }
    TextPopup { id: connectPopup; objectName: "connectPopup"; width: mw.width * 0.6; height: mw.height * 0.2 }
    AboutPopup { id: aboutPopup; objectName: "aboutPopup"; width: mw.width * 0.6; height: mw.height * 0.6 }
    ErrorPopup { id: errorPopup; objectName: "errorPopup"; width: mw.width * 0.6; height: mw.height * 0.6 }
    CalcPopup {
        id: calcPopup
        objectName: "calcPopup"
        width: mw.width * 0.6
        height: mw.height * 0.6
        onStopRequested: Machine.stopCalc(calc)
    }
    // 600 x 800 does not fit a 768-pixel window: as tall as the window allows.
    ParamPopup { id: paramPopup; objectName: "paramPopup"; width: 600; height: Math.min(800, mw.height - 16) }
    Reloc { id: relocPopup; option: mw.option }

    Dialog {
        id: quitDialog
        objectName: "quitDialog"
        title: mw.padding(qsTr("Quiting"), 100)
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: Qt.quit()
        RowLayout {
            spacing: 12
            Image { source: "qrc:/qml/res/question.png"; sourceSize.width: 48; sourceSize.height: 48 }
            Label { text: qsTr("Are you sure?") }
        }
    }
    onClosing: function (close) {
        close.accepted = false
        quitDialog.open()
    }
}