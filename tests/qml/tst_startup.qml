import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// Start-up on the interface side when things go wrong, the service's restart
// rules at the end of a push, and the status polling.
TestCase {
    id: tc
    name: "Startup"
    when: windowShown

    WindowRig { id: win }
    property var w: null
    property string port: ""

    function initTestCase() { port = wd.serial_port }
    function cleanup() {
        rig.db_set_g("CONF", "serial_port", port)
        if (w)
            win.close(tc)
        w = null
    }
    function polls() { return sim.requests().filter(function (op) { return op === "RCC R4" }).length }
    function push_ended(spy) { return spy.count > 0 }

    SignalSpy { id: syncStop; target: plc; signalName: "sync_stop" }
    SignalSpy { id: reloaded; target: meat; signalName: "reloaded" }

    function test_port_that_does_not_open() {
        rig.db_set_g("CONF", "serial_port", port + ".missing")
        w = win.create(tc)
        tryVerify(function () {
            return w.error_popup.items().some(function (e) { return e.title === "Machine" && e.text.indexOf("Serial port open error") === 0 })
        }, 10000, "the failed open is reported")
        compare(w.port_active, false)
        compare(w.booting, true)
        compare(w.srv_running, false)
        compare(w.status_timer.running, false)
        verify(findChild(w.contentItem.parent, "portLabel").visible)
        verify(w.actions.open.enabled && !w.actions.close.enabled && !w.actions.drive.enabled)
        // Plc/Open tries again with the configured port.
        rig.db_set_g("CONF", "serial_port", port)
        w.actions.open.trigger()
        tryVerify(function () { return !w.booting }, 30000)
        tryVerify(function () { return w.srv_running }, 10000)
    }

    function test_srv_stop_survives_a_connect() {
        win.open(tc)
        w = win.window
        tryVerify(function () { return w.srv_running }, 10000)
        w.actions.srv_stop.trigger()
        verify(w.srv_user_stopped)
        tryVerify(function () { return !w.srv_running }, 10000)
        syncStop.clear()
        reloaded.clear()
        w.actions.connect.trigger()
        verify(w.connected)
        reloaded.wait(30000)
        compare(syncStop.count, 1, "the connect pushed the image")
        compare(w.srv_running, false, "not started again after Srv/Stop")
    }

    function test_srv_start_then_plc_error_then_next_push_restarts() {
        win.open(tc)
        w = win.window
        win.stopService(tc)
        w.actions.srv_start.trigger()
        verify(!w.srv_user_stopped)
        tryVerify(function () { return w.srv_running }, 10000)
        // A PLC fault stops the service through main's connection.
        sim.fault("error", "RD", M.DT_POS_X)
        plc.update_DD(M.DT_POS_X)
        tryVerify(function () { return !w.srv_running }, 10000, "a PLC error stops the service")
        tryVerify(function () { return !w.port_active }, 10000)
        syncStop.clear()
        w.actions.open.trigger()
        syncStop.wait(30000)
        tryVerify(function () { return w.srv_running }, 10000, "started again at the end of the push")
    }

    function test_status_polls_only_after_boot_with_the_port_open() {
        w = win.create(tc)
        compare(w.status_timer.running, false, "not while booting")
        compare(w.actions.status.text, "Status On")
        tryVerify(function () { return !w.booting }, 30000)
        verify(w.status_timer.running)
        compare(w.actions.status.text, "Status Off")
        sim.clear()
        tryVerify(function () { return polls() >= 2 }, 10000, "WR 4 and 5 re-read")
        verify(sim.requests().indexOf("RCC R5") > sim.requests().indexOf("RCC R4"))
        w.actions.srv_stop.trigger()
        tryVerify(function () { return !w.srv_running }, 10000)
        w.actions.close.trigger()
        tryVerify(function () { return !w.port_active }, 10000)
        compare(w.status_timer.running, false, "not while the port is closed")
    }

    // The start-up push runs alone: no status poll while booting, though the
    // port is open all along; the first poll follows the push's end.
    function test_no_status_poll_during_the_start_up_push() {
        w = win.create(tc)
        var ran_while_booting = false
        var at_boot_end = null
        var on_running = function () { if (w.status_timer.running && w.booting) ran_while_booting = true }
        var on_booting = function () { if (!w.booting) at_boot_end = sim.requests() }
        w.status_timer.runningChanged.connect(on_running)
        w.bootingChanged.connect(on_booting)
        tryVerify(function () { return at_boot_end !== null }, 30000, "the push ended")
        tryVerify(function () { return polls() >= 1 }, 10000, "then the polling starts")
        w.status_timer.runningChanged.disconnect(on_running)
        w.bootingChanged.disconnect(on_booting)
        verify(at_boot_end.filter(function (op) { return op.indexOf("WD D") === 0 }).length >= 100, "the push is in the transcript")
        compare(at_boot_end.filter(function (op) { return op === "RCC R4" || op === "RCC R5" }), [], "no poll during the push")
        compare(ran_while_booting, false, "the status timer never ran while booting")
    }

    function test_status_action_overrides_for_good() {
        win.open(tc)
        w = win.window
        verify(w.status_timer.running)
        w.actions.status.trigger()
        compare(w.status_timer.running, false)
        compare(w.actions.status.text, "Status On")
        // Closing and reopening the port no longer changes it.
        w.actions.close.trigger()
        tryVerify(function () { return !w.port_active }, 10000)
        syncStop.clear()
        w.actions.open.trigger()
        syncStop.wait(30000)
        compare(w.status_timer.running, false, "stays as the operator left it")
        w.actions.status.trigger()
        verify(w.status_timer.running)
        sim.clear()
        tryVerify(function () { return polls() >= 1 }, 10000)
    }
}
