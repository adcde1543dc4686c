import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// The main window on the real objects: start-up, actions, menus, tool bar.
TestCase {
    id: tc
    name: "MainWindow"
    when: windowShown

    WindowRig { id: win }

    function cleanup() { win.close(tc) }

    function enabled_map(w) {
        var out = {}
        for (var k in w.actions)
            out[k] = w.actions[k].enabled
        return out
    }
    function find(w, name) { return findChild(w.contentItem.parent, name) || findChild(w, name) }

    function test_plcmap_matches_header() {
        compare(rig.plcmap_mismatches(), [])
    }

    function test_startup_sequence() {
        verify(rig.reset())
        plc.set_DD(M.DT_MACHINE_IO, 3)    // the image only: the port is closed
        var w = win.create(tc)
        var texts = []
        w.sync_popup.textChanged.connect(function () { texts.push(w.sync_popup.text) })
        compare(w.booting, true)
        tryVerify(function () { return !w.booting }, 30000, "first push ended")
        tryVerify(function () { return w.srv_running }, 10000, "service started at the end of the push")
        var ops = sim.requests()
        verify(ops.indexOf("WCS Y001A1") >= 0, "light on: " + ops.slice(0, 5))
        verify(ops.indexOf("WCS Y001A1") < ops.indexOf("WD D32458=3"), "light before the push")
        compare(texts[0], "Syncing ...")
        verify(texts.length > 1, "the push reported its progress")
        for (var i = 1; i < texts.length; ++i)
            verify(/^ Syncing in process\n\d{1,3}%$/.test(texts[i]), JSON.stringify(texts[i]))
        compare(w.option, 3, "option from the register image")
        compare(w.sync_popup.opened, false)
        // Progress as the push reports it.
        plc.sync_progress(0.42)
        compare(w.sync_popup.text, " Syncing in process\n42%")
        plc.set_DD(M.DT_MACHINE_IO, 0)
        compare(w.option, 0)
    }

    function test_title_menus_and_actions() {
        win.open(tc)
        var w = win.window
        compare(w.title, "RZ-510 [" + wd.serial_port + ", 115200] (4.2.3.0)")
        var menus = []
        for (var i = 0; i < w.menuBar.count; ++i) {
            var m = w.menuBar.menuAt(i)
            var items = []
            for (var j = 0; j < m.count; ++j)
                items.push(m.itemAt(j).text)
            menus.push(m.title + ": " + items.join(", "))
        }
        compare(menus, ["File: Write/Plc, Read/Plc, Exit",
                        "Tools: Settings, Position, Automatic, Connect, Home, Probe",
                        "Help: Plc/Open, Plc/Close, Srv/Start, Srv/Stop, Status Off, Drive, Panic, About"])
        var always = { "exit": true, "panic": true, "status": true, "about": true, "home": true, "connect": true,
                       "settings": true, "position": true, "automatic": true }
        function expected(port, service) {
            var e = JSON.parse(JSON.stringify(always))
            e.open = !port; e.close = port; e.drive = port
            // Commands that only write to the PLC wait for its port.
            e.write = port; e.read = port; e.probe = port
            e.srv_start = !service; e.srv_stop = service
            return e
        }
        tryVerify(function () { return w.srv_running }, 10000)
        compare(enabled_map(w), expected(true, true))
        verify(!find(w, "portLabel").visible)

        w.actions.close.trigger()
        tryVerify(function () { return !w.port_active }, 10000)
        compare(enabled_map(w), expected(false, true))
        verify(find(w, "portLabel").visible, "[Port] shown while the port is closed")
    }

    // What an action puts on the wire (the status polls aside).
    function test_actions_on_the_wire_data() {
        return [
            { tag: "Probe", action: "probe", first: "WCS R05001" },
            { tag: "Panic", action: "panic", first: "? %PANIC!" },
            { tag: "Drive does nothing", action: "drive", first: "" },
        ]
    }
    function test_actions_on_the_wire(data) {
        win.open(tc)
        var w = win.window
        win.stopService(tc)
        w.actions.status.trigger()      // no polls in between
        verify(rig.settle())
        sim.clear()
        w.actions[data.action].trigger()
        var ops = sim.requests()
        if (data.first === "")
            compare(ops, [])
        else
            verify(ops.length > 0 && ops[0].indexOf(data.first) === 0, ops.join(" "))
    }

    function test_write_and_read_push_and_refresh_with_their_popups() {
        win.open(tc)
        var w = win.window
        var texts = []
        w.update_popup.textChanged.connect(function () { texts.push(w.update_popup.text) })
        var mark = rig.log_mark()
        var syncs = 0
        w.sync_popup.openedChanged.connect(function () { if (w.sync_popup.opened) syncs += 1 })
        w.actions.read.trigger()
        tryVerify(function () { return rig.log_since(mark).indexOf("com.qt.category: update_stop") >= 0 }, 30000)
        compare(texts, ["Updating ..."])
        tryVerify(function () { return !w.update_popup.visible }, 5000)
        verify(sim.requests().some(function (op) { return op.indexOf("RD D") === 0 }))
        w.actions.write.trigger()
        tryVerify(function () { return rig.log_since(mark).indexOf("com.qt.category: Sync_stop") >= 0 }, 30000)
        var log = rig.log_since(mark)
        verify(log.indexOf("com.qt.category: read/plc") >= 0 && log.indexOf("com.qt.category: update_start") >= 0)
        verify(log.indexOf("com.qt.category: write/plc") >= 0 && log.indexOf("com.qt.category: Sync_start") >= 0)
    }

    function test_data_register_changes_are_logged() {
        win.open(tc)
        var mark = rig.log_mark()
        sim.set("DT", M.DT_POS_X, 77)
        verify(plc.update_DD(M.DT_POS_X))
        verify(rig.log_since(mark).indexOf("com.qt.category: dda: 100 77") >= 0)
    }

    function test_service_lamp_follows_the_service() {
        win.open(tc)
        var w = win.window
        var lamp = findChild(w.contentItem.parent, "serviceLamp")
        tryVerify(function () { return w.srv_running }, 10000)
        verify(String(lamp.source).indexOf("green.png") > 0)
        w.actions.srv_stop.trigger()
        tryVerify(function () { return !w.srv_running }, 10000)
        verify(String(lamp.source).indexOf("black.png") > 0)
        compare(lamp.status, Image.Ready)
    }

    function test_default_control_style_in_force() {
        compare(rig.style_name(), "Default")
    }
}
