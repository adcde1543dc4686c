import QtQuick 2.15
import QtTest 1.15

// Alignment from the teaching page, end to end: the camera stand-in draws the
// device where the simulated head stands, the vision stand-in measures it by
// template matching, the real alignment worker corrects and stores the socket.
TestCase {
    id: tc
    name: "PositioningAlignment"
    when: windowShown

    WindowRig { id: win }
    TeachKit { id: kit }

    property var w: null
    property var page: null
    property var at_done: null
    // A1:S1: where the device is centred under the camera, and the taught error.
    readonly property point truth: Qt.point(1300, 1850)
    readonly property point error: Qt.point(12, -7)

    SignalSpy { id: doneSpy; target: calc; signalName: "done" }
    SignalSpy { id: errorSpy; target: calc; signalName: "errorFound" }
    // Runs before the window's own handler closes (and empties) the popup.
    Connections {
        target: calc
        function onDone() { tc.at_done = tc.w ? tc.w.calc_popup.items() : null }
    }

    function initTestCase() {
        sim.set_camera("scale", "1")
        sim.set_camera("device", "1")
        sim.set_camera("scene_file", sim.scene_path())
        sim.vision_measure(1.0)
    }

    function init() {
        page = win.open(tc)
        w = win.window
        kit.settle(w)
        // No site traffic between the requests under test: the service that
        // the push started has done its start-up reads and is stopped again.
        tryVerify(function () { return w.srv_running }, 10000, "service started after the push")
        w.actions.srv_stop.trigger()
        tryVerify(function () { return !w.srv_running }, 10000, "service stopped")
        meat.mode = "S1"
        train()
        sim.set_camera("target", truth.x + " " + truth.y)
        teach(truth.x + error.x, truth.y + error.y)
        doneSpy.clear()
        errorSpy.clear()
        at_done = null
    }
    function cleanup() {
        sim.set_camera("device", "1")
        meat.mode = "S4"
        win.close(tc)
    }

    function item(name) { return kit.reveal(findChild(page, name)) }
    function frames(n) {
        var start = parseInt(sim.camera("delivered"))
        tryVerify(function () { return parseInt(sim.camera("delivered")) >= start + n }, 5000, n + " frames")
    }
    // The template: the device centred, cut from a frame with the head on target.
    function train() {
        sim.set_camera("target", "0 0")
        sim.set_camera("head", "0 0 0")
        frames(3)
        mouseClick(findChild(item("vision"), "train"))
        sim.set_camera("head", "")   // from now on the head is the simulator's
    }
    function teach(x, y) {
        sim.set("DT", 32500, x)
        sim.set("DT", 32501, y)
        plc.update_DD(32500)
        plc.update_DD(32501)
    }
    function assist_a1() { mouseClick(findChild(item("siteA1"), "siteAssist")) }

    function test_alignment_stores_the_socket_and_closes_the_popup() {
        var cell = item("A1:S1")
        compare(cell.values.slice(0, 2), [truth.x + error.x, truth.y + error.y])
        assist_a1()
        tryVerify(function () { return w.calc_popup.opened }, 10000, "popup opened by the first cell")
        doneSpy.wait(60000)
        compare(errorSpy.count, 0)
        compare(at_done, [{ "title": "Changed", "text": "A1:S1" }])
        tryVerify(function () { return !w.calc_popup.visible }, 5000, "closed at the end")
        compare(w.calc_popup.items(), [])
        var x = sim.word("DT", 32500), y = sim.word("DT", 32501)
        verify(Math.abs(x - truth.x) <= 2 && Math.abs(y - truth.y) <= 2, "stored " + x + ", " + y)
        // The cell shows what the PLC stored.
        tryCompare(cell, "values", [x, y, cell.values[2], cell.values[3]], 5000)
        win.shot(tc, "positioning-aligned")
    }

    function test_failed_measurement_shows_two_red_messages() {
        sim.set_camera("device", "0")
        assist_a1()
        tryCompare(errorSpy, "count", 2, 60000)
        compare(w.calc_popup.items(), [
            { "title": "Changed", "text": "A1:S1" },
            { "title": "Calc", "text": "Failure calc." },
            { "title": "Calc", "text": "This is an early stop." }
        ])
        verify(w.calc_popup.opened, "stays open for the operator")
        compare(band_colours(), ["green", "red", "red"], "the cell's line green, the failures red")
        compare(doneSpy.count, 0)
        compare([sim.word("DT", 32500), sim.word("DT", 32501)], [truth.x + error.x, truth.y + error.y], "nothing stored")
        mouseClick(findChild(w.calc_popup, "calcClose"))
        tryVerify(function () { return !w.calc_popup.visible }, 5000)
        compare(w.calc_popup.items(), [])
    }

    // The colour each line of the alignment popup is drawn in, read from the
    // window's pixels at the right end of its band (clear of the text).
    function band_colours() {
        var list = findChild(w.calc_popup.contentItem, "calcList")
        waitForRendering(list)
        var img = grabImage(w.contentItem.parent)
        var near = function (c, rgb) {
            return Math.abs(c.r * 255 - rgb[0]) < 8 && Math.abs(c.g * 255 - rgb[1]) < 8 && Math.abs(c.b * 255 - rgb[2]) < 8
        }
        var forestgreen = [34, 139, 34], indianred = [205, 92, 92]
        var out = []
        for (var i = 0; i < list.count; ++i) {
            var band = findChild(list.itemAtIndex(i), "band")
            var at = band.mapToItem(null, band.width - 4, band.height / 2)
            var c = img.pixel(at.x, at.y)
            out.push(near(c, forestgreen) ? "green" : near(c, indianred) ? "red" : String(c))
        }
        return out
    }

    function test_screenshot_with_the_camera() {
        // The head on the device so that the picture shows it.
        sim.set_camera("head", truth.x + " " + truth.y + " 0")
        frames(3)
        tryCompare(item("camera"), "status", Image.Ready, 5000)
        wait(100)   // two view refreshes: only for the picture, nothing is asserted on time
        win.shot(tc, "positioning")
        // And both panes scrolled down, with the ancillary tray shown.
        sim.set("DT", 32458, 4)
        plc.update_DD(32458)
        tryVerify(function () { return findChild(page, "ancTrayGroup").y > 0 }, 5000, "laid out")
        item("ancLR")
        item("clampB2On")
        wait(100)
        win.shot(tc, "positioning-lower")
        sim.set("DT", 32458, 0)
        plc.update_DD(32458)
        sim.set_camera("head", "")
    }
}
