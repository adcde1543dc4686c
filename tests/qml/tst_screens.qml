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

    function find(name) { return findChild(w.contentItem.parent, name) }
    function rect(item) {
        var p = item.mapToItem(null, 0, 0)
        return { x: p.x, y: p.y, w: item.width, h: item.height }
    }

    // The worst case of the tool bar at 1024 x 768: a tape option (reel
    // controls), the port closed and all six alarms standing. The status
    // labels stay on one line, in their order, beside the buttons.
    function test_tool_bar_at_1024_by_768() {
        verify(rig.reset())
        plc.set_DD(M.DT_MACHINE_IO, 3)
        win.open(tc)
        w = win.window
        compare([w.width, w.height], [1024, 768])
        plc.closePlc()
        tryVerify(function () { return !w.port_active }, 10000)
        plc.set_CR(M.WR_ALARM, 0x3f)        // the port is closed: the image and its signals only
        verify(waitForItemPolished(find("statusRow"), 5000))
        waitForRendering(w.contentItem)
        var names = ["portLabel", "alarm5", "alarm3", "alarm2", "alarm4", "alarm0", "alarm1", "jobLabel", "ioLabel",
                     "serviceLamp"]
        var texts = []
        var last = null
        for (var i = 0; i < names.length; ++i) {
            var it = find(names[i])
            verify(it.visible, names[i])
            var r = rect(it)
            if (it.text !== undefined)
                texts.push(it.text)
            if (last) {
                verify(Math.abs((r.y + r.h / 2) - (last.y + last.h / 2)) <= 2, names[i] + " on the line of the one before: " + JSON.stringify([last, r]))
                verify(r.x >= last.x + last.w, names[i] + " right of the one before")
            }
            last = r
        }
        verify(last.x + last.w <= w.width, "the lamp inside the window")
        compare(texts.slice(0, 7), ["[Port]", "[Air]", "[Ref. Point]", "[Device Power]", "[Door]", "[Emg]", "[Power]"])
        compare(find("jobLabel").truncated, false, "the job's name in full")
        var home = null
        for (var p = find("portLabel").parent; p && !home; p = p.parent)
            home = findChild(p, "toolHome")
        verify(home !== null)
        verify(rect(home).x + home.width <= rect(find("portLabel")).x, "the labels beside the buttons")

        // The reel controls: on a panel of the pages' colour, so their buttons
        // stand out from it as the pages' buttons do, not in the bar's grey.
        var panel = find("reelPanel")
        verify(panel.visible)
        verify(!Qt.colorEqual(panel.color, w.header.background.color), "the panel is not the bar's grey")
        verify(Qt.colorEqual(panel.color, w.palette.window))
        var names2 = ["reelInTeeth", "reelInStep", "reelOutTeeth", "reelOutStep", "reelStop"]
        for (var j = 0; j < names2.length; ++j) {
            var b = find(names2[j])
            verify(!Qt.colorEqual(b.background.color, panel.color), names2[j] + " drawn on its panel")
            verify(rect(b).y >= rect(panel).y && rect(b).y + b.height <= rect(panel).y + panel.height, names2[j] + " inside")
        }
        w.error_popup.clear()            // "plc is inactive." from the image-only write
        w.error_popup.close()
        tryVerify(function () { return !w.error_popup.visible }, 5000)
        shot("window_tape_all_alarms_port_closed")
        plc.set_CR(M.WR_ALARM, 0)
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
