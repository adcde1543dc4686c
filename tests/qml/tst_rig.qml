import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// The rig itself: the transcript texts, and a production cycle driven through
// the handler model and the programmer simulator on the real service.
TestCase {
    id: tc
    name: "Rig"
    when: windowShown

    WindowRig { id: win }

    function cleanup() { win.close(tc) }

    function test_transcript_texts() {
        win.open(tc)
        win.window.actions.status.trigger()     // no polls in between
        win.stopService(tc)
        sim.clear()
        verify(plc.set_DD(M.DT_LOCATION, M.LOC_STORE_POSITION))
        verify(plc.update_DD(M.DT_POS_X))
        verify(plc.set_SR(M.WR_CONTROL, M.BIT_RUN, true))
        verify(plc.update_CR(M.WR_ALARM))
        compare(sim.requests(), ["WD D1=-3", "RD D100", "WCS R05011", "RCC R4"])
        var timed = sim.timed_requests()
        compare(timed.length, 4)
        verify(timed[3].t >= timed[0].t)
    }

    function test_memory_and_handler_model() {
        win.open(tc)
        sim.set("DT", M.DT_POS_Z, 65535)
        compare(sim.word("DT", M.DT_POS_Z), 65535)
        verify(plc.update_DD(M.DT_POS_Z))
        compare(plc.get_DD(M.DT_POS_Z), -1)
        sim.set_bit("WR", 50, 2, true)
        verify(sim.bit("WR", 50, 2))
    }

    function test_production_cycle_on_the_real_service() {
        sim.set_programmer_site("A1", 200, [0, 0, 0, 0])
        win.open(tc)
        tryVerify(function () { return srv.active }, 10000)
        var before = sim.machine_cycles(0)
        sim.set("WR", M.WR_ENABLE_A1, 0x000f)
        sim.start_request(0, 0x000f)
        tryVerify(function () { return sim.machine_cycles(0) === before + 1 }, 30000, "one handshake of A1")
        verify(sim.programmer_requests("run", "A1") >= 1)
        compare(sim.word("WR", M.WR_SITE_A1 + M.SITE_DONE_ECHO), 0x000f)
    }
}
