import QtQuick 2.15
import QtTest 1.15

// Every teach location of the page on the real window, held against the
// machine's numbers written out here: the code written when it is chosen, and
// the registers read back after Save and after each probe. A location given
// another's register, or a register dropped from a re-read list, fails its
// own row.
TestCase {
    id: tc
    name: "TeachLocations"
    when: windowShown

    WindowRig { id: win }
    TeachKit { id: kit }

    property var w: null
    property var page: null

    function initTestCase() {
        page = win.open(tc)
        w = win.window
        kit.settle(w)
        // Nothing else on the wire: the service stopped, no status polls.
        tryVerify(function () { return w.srv_running }, 10000, "service started after the push")
        w.actions.srv_stop.trigger()
        tryVerify(function () { return !w.srv_running }, 10000, "service stopped")
        w.status_timer.running = false
        // Every group on the page: the ancillary tray option shows Tray and
        // AncTray; the reel group is checked with the tape option below.
        meat.mode = "S8"
    }
    function cleanupTestCase() {
        meat.mode = "S4"
        show_option(0)
        win.close(tc)
    }
    function init() {
        w.undo_selection()
        sim.clear()
    }

    // name: the cell; code: DT 1 on selection; reread: after the three
    // positions, what Save and the probes read back; probes: Probe/Left and
    // Probe/Right offered; option: the machine option that shows the group.
    readonly property var cells: [
        { tag: "Ref.", name: "ref", code: 46, reread: [32499, 32460, 32461], probes: false, option: 0 },
        { tag: "Left Nozzle", name: "leftNozzle", code: 47, reread: [32462, 32463, 32466, 32467], probes: false, option: 0 },
        { tag: "Right Nozzle", name: "rightNozzle", code: 48, reread: [32464, 32465, 32468, 32469], probes: false, option: 0 },
        { tag: "N/Diff", name: "nDiff", code: 53, reread: [32499, 32482, 32483], probes: false, option: 0 },
        { tag: "NG", name: "ng", code: 49, reread: [32480, 32481, 32494, 32495], probes: true, option: 0 },
        { tag: "Reel In", name: "reelIn", code: 44, reread: [32476, 32477, 32490, 32491, 32572, 32573], probes: true, option: 3 },
        { tag: "Reel Out", name: "reelOut", code: 45, reread: [32478, 32479, 32494, 32495, 32574, 32575], probes: true, option: 3 },
        { tag: "Tray UL", name: "trayUL", code: 41, reread: [32470, 32471, 32490, 32491, 32570, 32571], probes: true, option: 4 },
        { tag: "Tray UR", name: "trayUR", code: 42, reread: [32472, 32473, 32490, 32491, 32570, 32571], probes: true, option: 4 },
        { tag: "Tray LR", name: "trayLR", code: 43, reread: [32474, 32475, 32490, 32491, 32570, 32571], probes: true, option: 4 },
        { tag: "AncTray UL", name: "ancUL", code: 50, reread: [32670, 32671, 32570, 32571], probes: false, option: 4 },
        { tag: "AncTray UR", name: "ancUR", code: 51, reread: [32672, 32673, 32570, 32571], probes: false, option: 4 },
        { tag: "AncTray LR", name: "ancLR", code: 52, reread: [32674, 32675, 32570, 32571], probes: false, option: 4 }
    ]
    // Site A1 codes 1-8 from DT 32500, A2 9-16 from 32516, B1 17-24 from
    // 32532, B2 25-32 from 32548; X and Y per socket, then the socket heights.
    function sockets() {
        var sites = [["A1", 1, 32500], ["A2", 9, 32516], ["B1", 17, 32532], ["B2", 25, 32548]]
        var rows = []
        for (var s = 0; s < sites.length; ++s) {
            for (var k = 1; k <= 8; ++k) {
                var x = sites[s][2] + 2 * (k - 1)
                rows.push({ tag: sites[s][0] + ":S" + k, name: sites[s][0] + ":S" + k, tab: s, code: sites[s][1] + k - 1,
                            reread: [x, x + 1, 32492, 32493], probes: true, option: 4 })
            }
        }
        return rows
    }

    function test_location_data() { return cells.concat(sockets()) }

    function item(name) { return kit.reveal(findChild(page, name)) }
    function ops() { return kit.ops() }
    function show_option(option) {
        if (w.option === option)
            return
        sim.set("DT", 32458, option)
        plc.update_DD(32458)
        compare(w.option, option)
        waitForRendering(page)
    }
    function choose(data) {
        if (data.tab !== undefined)
            mouseClick(item("siteTabs").itemAt(data.tab))
        var cell = item(data.name)
        verify(cell && cell.visible, data.name + " shown")
        mouseClick(kit.reveal(cell.btn))
    }
    // The command, then the three positions and the location's registers.
    function after(command, reread) {
        return ["WD D1=" + command, "RD D100", "RD D102", "RD D104"].concat(reread.map(function (a) { return "RD D" + a }))
    }
    function run(button, command, data) {
        sim.clear()
        mouseClick(item(button))
        // The re-read is a pool task: it has ended once the pool is idle.
        verify(rig.settle(), "re-read done")
        compare(ops(), after(command, data.reread), data.tag + " " + button)
    }

    function test_location(data) {
        show_option(data.option)
        sim.clear()
        choose(data)
        compare(ops(), ["WD D1=" + data.code], data.tag + " chosen")
        compare([w.xy_enabled, w.probe_left_enabled, w.probe_right_enabled], [true, data.probes, data.probes])
        if (data.probes) {
            run("probeLeft", -1, data)
            run("probeRight", -2, data)
        }
        run("save", -3, data)
        verify(!w.xy_enabled, "Save ends the selection")
    }
}
