import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// Production on the page: the PLC simulator's handler seats devices and asks
// the sites to start, the programmer simulator runs the jobs, and the page
// shows what comes back.
TestCase {
    id: tc
    name: "AutomaticCycle"
    when: windowShown

    WindowRig { id: win }
    AutomaticKit { id: kit; win: win; tc: tc }

    readonly property var codesA1: [0, 0, 7, 0]
    readonly property var codesA2: [0, 3, 0, 0]

    function initTestCase() {
        sim.set_programmer_site("A1", 300, codesA1)
        sim.set_programmer_site("A2", 300, codesA2)
        sim.set_machine_manual(false)
        win.open(tc)
        meat.mode = "S4"
        // A tray to look at in the screenshot: 6 x 8, next pick row 3 column 2, next place row 1 column 5.
        var tray = [6, 8, 2, 3, 5, 1]
        for (var i = 0; i < tray.length; ++i)
            kit.plcHolds(M.DT_TRAY_FIRST + i, tray[i])
        kit.show()
    }
    function cleanupTestCase() {
        if (plc.get_SR(M.WR_CONTROL, M.BIT_RUN))
            plc.set_SR(M.WR_CONTROL, M.BIT_RUN, false)
        sim.set_machine_manual(true)
        win.close(tc)
    }
    function cleanup() { compare(rig.warning_texts(), [], "QML warnings") }

    function enable(site, n) {
        var box = findChild(kit.socket(site, "S" + n), "enable")
        if (!box.checked) {
            mouseClick(box)
        }
    }
    function passOf(site, n) { return findChild(kit.socket(site, "S" + n), "pass").text }
    function failOf(site, n) { return findChild(kit.socket(site, "S" + n), "fail").text }
    function lampIs(site, n, colour) { return kit.lampOf(site, "S" + n) === "qrc:/qml/res/" + colour + ".png" }

    function test_1_cycle() {
        for (var n = 1; n <= 4; ++n) {
            enable("A1", n)
            enable("A2", n)
        }
        compare(plc.get_CR(M.WR_ENABLE_A1), 0x000f)
        compare(plc.get_CR(M.WR_ENABLE_A2), 0x000f)
        kit.window().connected = true
        sim.clear()
        mouseClick(kit.part("start"))
        compare(kit.writes()[0], "WCS R05011")
        compare(kit.textOf("message"), "Automatic processing started!")

        // Seated and started: the whole site turns orange.
        tryVerify(function () { return lampIs("A1", 1, "orange") }, 30000, "A1 started")
        for (var i = 1; i <= 4; ++i)
            verify(lampIs("A1", i, "orange"), "A1 S" + i)
        compare(kit.lampOf("B1", "S1"), "qrc:/qml/res/black.png", "a site without sockets stays black")

        // Results per socket with their codes.
        tryVerify(function () { return lampIs("A1", 3, "red") && lampIs("A2", 2, "red") }, 30000, "results in")
        compare(kit.socket("A1", "S3").code, 7)
        compare(findChild(kit.socket("A1", "S3"), "code").text, "7")
        compare(kit.socket("A2", "S2").code, 3)
        verify(lampIs("A1", 1, "green") || lampIs("A1", 1, "orange"))
        compare(kit.socket("A1", "S1").code, 0)

        // The machine counted them: the job totals come in with the status
        // polling while the machine runs on.
        tryVerify(function () { return kit.textOf("passCount") !== "0" && kit.textOf("failCount") !== "0" }, 30000,
                  "job counts in")
        win.shot(tc, "automatic_cycle")

        kit.window().connected = false
        mouseClick(kit.part("stop"))
        compare(kit.textOf("message"), "Automatic processing stopped!")
        verify(sim.programmer_requests("run") >= 2, "both sites ran")
        compare(kit.part("start").enabled, true)

        // Once the machine is idle the page shows exactly what the PLC holds.
        tryVerify(function () {
            return passOf("A1", 1) === String(sim.word("DT", 32590)) && failOf("A1", 3) === String(sim.word("DT", 32595))
                && passOf("A2", 1) === String(sim.word("DT", 32606)) && failOf("A2", 2) === String(sim.word("DT", 32609))
                && kit.textOf("passCount") === String(sim.word("DT", M.DT_JOB_PASS))
                && kit.textOf("failCount") === String(sim.word("DT", M.DT_JOB_FAIL))
        }, 30000, "counters match the PLC")
        compare(passOf("A1", 3), "0", "a failing socket never passed")
        compare(failOf("A1", 1), "0")
    }

    // F5: a new page, black lamps, counters from the register image. The
    // page is brought to a state of its own first, lamps lit and counters
    // moved, so this stands without the cycle before it.
    function test_2_reload() {
        // The site workers re-read their counters every second: stopped, so
        // none of their reads lands between the values set here.
        kit.window().actions.srv_stop.trigger()
        tryVerify(function () { return !kit.window().srv_running }, 10000)
        verify(rig.settle())
        kit.plcHolds(32590, 12)            // A1 S1 pass
        kit.plcHolds(32609, 3)             // A2 S2 fail
        verify(plc.set_CR(M.WR_ENABLE_A1, 0x000f))
        srv.runFound("A2")
        srv.resultFound("A1", "S3", 7)
        verify(lampIs("A1", 3, "red") && lampIs("A2", 1, "orange"))
        compare(passOf("A1", 1), "12")
        kit.pressF5()
        for (var n = 1; n <= 4; ++n) {
            compare(kit.lampOf("A1", "S" + n), "qrc:/qml/res/black.png")
            compare(kit.lampOf("A2", "S" + n), "qrc:/qml/res/black.png")
        }
        compare(passOf("A1", 1), "12")
        compare(passOf("A1", 1), String(plc.get_DD(32590)))
        compare(failOf("A2", 2), "3")
        compare(kit.socket("A1", "S3").code, 0)
        compare(findChild(kit.socket("A1", "S1"), "enable").checked, true, "enable boxes from the relays")
    }
}
