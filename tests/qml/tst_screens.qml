import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// Pictures of the window after boot, kept in the build folder to be looked at.
TestCase {
    id: tc
    name: "Screens"
    when: windowShown

    WindowRig { id: win }
    property var w: null

    function cleanup() {
        win.close(tc)
        w = null
    }
    function shot(name) { win.shot(tc, name) }

    function test_main_window_tray() {
        verify(rig.reset())
        plc.set_DD(M.DT_MACHINE_IO, 0)
        win.open(tc)
        w = win.window
        tryVerify(function () { return w.srv_running }, 10000)
        shot("window_tray")
    }

    function test_main_window_tape_with_alarms() {
        verify(rig.reset())
        plc.set_DD(M.DT_MACHINE_IO, 3)
        win.open(tc)
        w = win.window
        sim.set("WR", M.WR_ALARM, 0x3f)
        tryVerify(function () { return findChild(w.contentItem.parent, "alarm5").visible }, 10000)
        shot("window_tape_alarms")
        sim.set("WR", M.WR_ALARM, 0)
    }

    function test_popups() {
        win.open(tc)
        w = win.window
        w.actions.settings.trigger()
        shot("popup_parameters")
        w.param_popup.close()
        w.actions.about.trigger()
        shot("popup_about")
        w.about_popup.close()
        srv.errorFound("Failed to contact Norvik")
        srv.errorFound("Failed to contact Norvik")
        plc.errorFound("plc is inactive.")
        shot("popup_errors")
        w.error_popup.close()
        calc.vChanged("A1:S1")
        calc.errorFound("Vision: no answer")
        shot("popup_alignment")
        w.calc_popup.close()
        w.close()
        shot("dialog_quit")
        w.quit_dialog.reject()
        plc.sync_start()
        plc.sync_progress(0.42)
        shot("popup_sync")
        plc.sync_stop()
    }
}
