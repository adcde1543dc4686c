import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// Alarm labels and action alarms from the PLC's alarm words (read by the
// status polling), and the error popup's sources and rules.
TestCase {
    id: tc
    name: "Alarms"
    when: windowShown

    WindowRig { id: win }
    property var w: null

    function init() {
        win.open(tc)
        w = win.window
    }
    function cleanup() { win.close(tc) }

    function label(bit) { return findChild(w.contentItem.parent, "alarm" + bit) }
    function shown() {
        var names = []
        for (var b = 0; b < M.ALARM_BITS; ++b)
            if (label(b).visible)
                names.push(label(b).text)
        return names.sort()
    }
    // Nothing else uses the PLC from here on: no service, no status polls.
    function stop_service() {
        win.stopService(tc)
        w.actions.status.trigger()
        verify(!w.status_timer.running)
        verify(rig.settle())
    }

    // An alarm that stood before the port opened, and that the image already
    // holds from the last run: shown from the first poll, and an action alarm
    // reported once (later polls read it unchanged).
    function test_standing_alarms_shown_from_the_first_poll() {
        win.open(tc, function () {
            // The image as the last run left it; the port is closed, so only the image.
            plc.set_CR(M.WR_ALARM, 0x0011)
            plc.set_CR(M.WR_ACTION_ALARM, 0x0100)
            sim.set("WR", M.WR_ALARM, 0x0011)
            sim.set("WR", M.WR_ACTION_ALARM, 0x0100)
        })
        w = win.window
        tryVerify(function () { return shown().join(",") === "[Door],[Emg]" }, 10000, "the standing alarms show")
        tryVerify(function () { return actions().length === 1 }, 10000, JSON.stringify(w.error_popup.items()))
        compare(actions()[0], { "title": "Action", "text": "Job done", "count": 1 })
        // Two more polls read both words unchanged: nothing more is reported.
        var polls = function () { return sim.requests().filter(function (r) { return r === "RCC R5" }).length }
        var seen = polls()
        tryVerify(function () { return polls() >= seen + 2 }, 10000, "two more polls")
        compare(actions().length, 1, "reported once")
        compare(shown(), ["[Door]", "[Emg]"])

        // The port closed and opened again: what still stands is shown and reported again.
        w.error_popup.clear()
        plc.closePlc()
        tryVerify(function () { return !w.port_active }, 10000)
        w.actions.open.trigger()
        tryVerify(function () { return actions().length === 1 }, 20000, "reported again after the port opened")
        compare(shown(), ["[Door]", "[Emg]"])
        sim.set("WR", M.WR_ALARM, 0)
        sim.set("WR", M.WR_ACTION_ALARM, 0)
        tryVerify(function () { return shown().length === 0 }, 10000)
    }

    // Only WR 4 drives the labels: any other relay word, whatever its bits, none.
    function test_only_wr4_drives_the_labels_data() {
        return [
            { tag: "WR 3", word: 3 },
            { tag: "WR 5 (the action alarms)", word: M.WR_ACTION_ALARM },
            { tag: "WR 6", word: 6 },
            { tag: "WR 14", word: 14 },
            { tag: "WR 104", word: 104 },
        ]
    }
    function test_only_wr4_drives_the_labels(data) {
        stop_service()
        compare(shown(), [])
        sim.set("WR", data.word, 0x003f)
        verify(plc.update_CR(data.word))
        compare(plc.get_CR(data.word), 0x003f, "the word was read and stored")
        compare(shown(), [], "no label from WR " + data.word)
        sim.set("WR", data.word, 0)
        verify(plc.update_CR(data.word))
        // And WR 4 still does.
        sim.set("WR", M.WR_ALARM, 0x0004)
        verify(plc.update_CR(M.WR_ALARM))
        compare(shown(), ["[Device Power]"])
        sim.set("WR", M.WR_ALARM, 0)
        verify(plc.update_CR(M.WR_ALARM))
        compare(shown(), [])
    }

    function test_alarm_labels_follow_wr4_data() {
        return [
            { tag: "emergency and door", value: 0x0011, labels: ["[Door]", "[Emg]"] },
            { tag: "power, programmer power, reference point", value: 0x000e,
              labels: ["[Device Power]", "[Power]", "[Ref. Point]"] },
            { tag: "air and bits beyond the six", value: 0xffe0, labels: ["[Air]"] },
        ]
    }
    function test_alarm_labels_follow_wr4(data) {
        compare(shown(), [], "hidden at start")
        sim.set("WR", M.WR_ALARM, data.value)
        tryVerify(function () { return shown().join(",") === data.labels.join(",") }, 10000, data.labels.join(","))
        sim.set("WR", M.WR_ALARM, 0)
        tryVerify(function () { return shown().length === 0 }, 10000, "0 hides all")
    }
    // Only the action entries: a loaded machine may add a "Machine" entry of its
    // own (a late reply), which is not what these tests are about.
    function actions() { return w.error_popup.items().filter(function (e) { return e.title === "Action" }) }
    function test_action_alarm_on_adds_one_entry_off_adds_none() {
        compare(actions(), [])
        sim.set_bit("WR", M.WR_ACTION_ALARM, 8, true)
        tryVerify(function () { return actions().length === 1 }, 10000, JSON.stringify(w.error_popup.items()))
        compare(actions()[0], { "title": "Action", "text": "Job done", "count": 1 })
        verify(w.error_popup.opened)
        sim.set_bit("WR", M.WR_ACTION_ALARM, 8, false)
        tryVerify(function () { return !plc.get_SR(M.WR_ACTION_ALARM, 8) }, 10000, "the off state was read")
        compare(actions().length, 1, "turning off adds nothing")
    }

    function test_action_alarm_messages_data() {
        return [
            { tag: "R 5.0", bit: 0, text: "Failed to Probe/Left nozzle height" },
            { tag: "R 5.4", bit: 4, text: "Detected abormal chip/Reel in" },
            { tag: "R 5.9", bit: 9, text: "Run Out/Ancillary" },
        ]
    }
    function test_action_alarm_messages(data) {
        sim.set_bit("WR", M.WR_ACTION_ALARM, data.bit, true)
        tryVerify(function () { return actions().length === 1 }, 10000, JSON.stringify(w.error_popup.items()))
        compare(actions()[0].text, data.text)
    }

    function test_plc_errors_two_different_then_a_repeat() {
        stop_service()
        sim.fault("error", "RD", M.DT_POS_X)
        verify(!plc.update_DD(M.DT_POS_X))
        tryVerify(function () { return !w.port_active }, 10000, "a fault closes the port")
        verify(!plc.update_DD(M.DT_POS_X))
        verify(!plc.update_DD(M.DT_POS_X))
        var items = w.error_popup.items()
        compare(items.length, 2, JSON.stringify(items))
        compare(items[0].title, "Machine")
        compare(items[1], { "title": "Machine", "text": "plc is inactive.", "count": 2 })
    }

    function test_close_empties_other_ways_keep() {
        stop_service()
        plc.closePlc()
        tryVerify(function () { return !w.port_active }, 10000)
        plc.update_DD(M.DT_POS_X)
        verify(w.error_popup.opened)
        w.error_popup.close()
        eye.errorFound("camera gone")
        compare(w.error_popup.items().map(function (e) { return e.title }), ["Machine", "Eye"],
                "closed by other means: entries kept, new one last")
        mouseClick(findChild(w.error_popup.contentItem, "errorClose"))
        tryVerify(function () { return !w.error_popup.visible }, 5000)
        compare(w.error_popup.items(), [])
    }

    // Every source under its title; the job model's error also clears `connected`.
    function test_sources_and_titles() {
        w.connected = true
        eye.errorFound("e")
        vision.errorFound("v")
        meat.errorFound("m")
        srv.errorFound("s")
        compare(w.error_popup.items().map(function (e) { return e.title + "/" + e.text }),
                ["Eye/e", "Vision/v", "Device/m", "Automatic/s"])
        compare(w.connected, false)
    }

    function test_keeps_the_last_500_and_counts_the_dropped() {
        for (var i = 0; i < 503; ++i)
            srv.errorFound("fault " + i)
        var items = w.error_popup.items()
        compare(items.length, 500)
        compare(items[0].text, "fault 3")
        compare(items[499].text, "fault 502")
        compare(w.error_popup.dropped, 3)
    }
}
