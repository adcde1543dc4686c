import QtQuick 2.15
import QtTest 1.15
import QtQuick.Controls 2.15
import "qrc:/qml"

// The connect, alignment and about popups, the close question and the
// window's helpers for the pages.
TestCase {
    id: tc
    name: "Popups"
    when: windowShown

    WindowRig { id: win }
    property var w: null

    function init() {
        win.open(tc)
        w = win.window
    }
    function cleanup() {
        sim.set_programmers_listening(true)
        win.close(tc)
        w = null
    }

    SignalSpy { id: reloaded; target: meat; signalName: "reloaded" }

    function connect_texts() {
        var texts = []
        w.connect_popup.textChanged.connect(function () { texts.push(w.connect_popup.text) })
        return texts
    }

    function test_connect_shows_the_steps_then_closes() {
        var texts = connect_texts()
        var mark = rig.log_mark()
        reloaded.clear()
        w.actions.connect.trigger()
        verify(w.connected)
        reloaded.wait(30000)
        compare(texts, ["Contacting programmers;", "Saving configurations;", "Syncing PLC;", "Reloading;"])
        tryVerify(function () { return !w.connect_popup.visible }, 5000)
        verify(w.connected)
        var log = rig.log_since(mark)
        verify(log.indexOf("com.qt.category: request sent;") >= 0)
        verify(log.indexOf("com.qt.category: reload.") >= 0)
    }

    function test_connect_failure_reports_device_and_clears_connected() {
        verify(sim.set_programmers_listening(false))
        var texts = connect_texts()
        reloaded.clear()
        w.actions.connect.trigger()
        reloaded.wait(30000)
        compare(w.connected, false)
        var items = w.error_popup.items()
        compare(items[0].title, "Device")
        compare(items[0].text, "Failed to contact programmers")
        compare(texts[texts.length - 1], "Reloading;", "the sequence went on to its end")
    }

    function test_alignment_popup() {
        calc.vChanged("A1:S1")
        calc.errorFound("no template")
        verify(w.calc_popup.opened)
        compare(w.calc_popup.items(), [{ "title": "Changed", "text": "A1:S1" }, { "title": "Calc", "text": "no template" }])
        calc.done()
        tryVerify(function () { return !w.calc_popup.visible }, 5000)
        compare(w.calc_popup.items(), [], "emptied on close")
        calc.vChanged("A2:S1")
        compare(w.calc_popup.items().length, 1, "the next alignment starts empty")
    }

    function test_alignment_close_asks_calc_to_stop() {
        rig.clear_calc_stop_flag()
        calc.vChanged("B1:S2")
        mouseClick(findChild(w.calc_popup.contentItem, "calcClose"))
        tryVerify(function () { return !w.calc_popup.visible }, 5000)
        compare(rig.calc_stop_flag(), -1)
        compare(w.calc_popup.items(), [])
    }

    function test_alignment_popup_emptied_by_escape_too() {
        calc.errorFound("x")
        w.calc_popup.close()
        tryVerify(function () { return !w.calc_popup.visible }, 5000)
        compare(w.calc_popup.items(), [])
    }

    function test_about_lists_six_entries() {
        w.actions.about.trigger()
        verify(w.about_popup.opened)
        var e = w.about_popup.entries
        var titles = []
        for (var i = 0; i < e.count; ++i)
            titles.push(e.get(i).title)
        compare(titles, ["Company", "Product", "Model", "Date", "Time", "Revision"])
        compare(e.get(2).value, "RZ-510")
    }

    // The picture and the six entries are taller than the popup: the operator
    // must see that "Revision" is further down, and reach it.
    function test_about_entries_beyond_the_popup_can_be_reached() {
        w.actions.about.trigger()
        tryVerify(function () { return w.about_popup.opened }, 5000)
        waitForRendering(w.contentItem)
        var flick = w.about_popup.contentItem.children[0]
        verify(flick && flick.contentItem, "the popup's flickable")
        tryVerify(function () { return flick.contentHeight > 0 }, 5000, "laid out")
        if (flick.contentHeight > flick.height) {
            var bar = flick.ScrollBar.vertical
            verify(bar && bar.visible && bar.policy === ScrollBar.AlwaysOn, "a scroll bar shows there is more")
            verify(bar.size < 1)
        }
        flick.contentY = Math.max(0, flick.contentHeight - flick.height)
        var revision = null
        function walk(item) {
            for (var i = 0; i < item.children.length; ++i) {
                if (item.children[i].text === "Revision")
                    revision = item.children[i]
                walk(item.children[i])
            }
        }
        walk(flick.contentItem)
        verify(revision, "a Revision entry")
        var p = revision.mapToItem(flick, 0, 0)
        verify(p.y >= 0 && p.y + 2 * revision.height <= flick.height + 1, "Revision and its value in view: " + p.y)
    }

    function test_close_request_asks_first() {
        w.close()
        verify(w.visible, "a close request is refused")
        tryVerify(function () { return w.quit_dialog.opened }, 5000)
        compare(w.quit_dialog.title.length, 100)
        compare(w.quit_dialog.title.trim(), "Quiting")
        w.quit_dialog.reject()      // No
        tryVerify(function () { return !w.quit_dialog.visible }, 5000)
        verify(w.visible)
    }

    function test_padding_data() {
        return [ { tag: "short", s: "ab", len: 5, out: "ab   " },
                 { tag: "exact", s: "abcde", len: 5, out: "abcde" },
                 { tag: "longer", s: "abcdef", len: 3, out: "abcdef" } ]
    }
    function test_padding(data) { compare(w.padding(data.s, data.len), data.out) }

    function test_f_delay_run_runs_at_once() {
        var ran = false
        w.f_delay_run(function () { ran = true })
        verify(ran)
    }

    Component { id: btnComponent; Btn { text: "cell" } }

    // The selection is the window's selected_code; the cells draw themselves
    // by it (their colours are checked on the teaching page's real cells).
    function test_wrap_selects_and_undoes() {
        var first = createTemporaryObject(btnComponent, tc)
        var second = createTemporaryObject(btnComponent, tc)
        w.wrap({ cell: { code: 41, lz_addr: 32460, active_addresses: [32460, 32461] }, btn: first })
        compare(w.selected_code, 41)
        verify(w.xy_enabled && w.probe_left_enabled && !w.probe_right_enabled && !w.probe_error_enabled)
        compare(w.active_addrs, [32460, 32461])
        w.wrap({ cell: { code: 53, rz_addr: 1, probe_error_enabled: true, active_addresses: [1] }, btn: second })
        compare(w.selected_code, 53, "the previous selection undone")
        verify(!w.probe_left_enabled && w.probe_right_enabled && w.probe_error_enabled)
        var gone = false
        second.Component.destruction.connect(function () { gone = true })
        second.destroy()
        tryVerify(function () { return gone }, 5000)
        w.actions.probe.trigger()   // undoes the selection of a button that is gone
        verify(!w.xy_enabled && !w.probe_right_enabled)
        compare(w.selected_code, 0)
    }

    // Parts of the whole window; the parameter popup as tall as the window allows.
    function test_popup_sizes_data() {
        return [
            { tag: "sync", name: "sync_popup", w: 0.6 * 1024, h: 0.2 * 768 },
            { tag: "update", name: "update_popup", w: 0.6 * 1024, h: 0.2 * 768 },
            { tag: "connect", name: "connect_popup", w: 0.6 * 1024, h: 0.2 * 768 },
            { tag: "about", name: "about_popup", w: 0.6 * 1024, h: 0.6 * 768 },
            { tag: "errors", name: "error_popup", w: 0.6 * 1024, h: 0.6 * 768 },
            { tag: "alignment", name: "calc_popup", w: 0.6 * 1024, h: 0.6 * 768 },
            { tag: "parameters", name: "param_popup", w: 600, h: 752 },
        ]
    }
    function test_popup_sizes(data) {
        var p = w[data.name]
        compare(p.width, data.w)
        compare(p.height, data.h)
        verify(p.modal && p.dim)
        p.open()
        tryVerify(function () { return p.opened }, 5000)
        var o = p.contentItem.mapToItem(null, 0, 0)
        verify(o.y - p.topPadding >= 0 && o.y - p.topPadding + p.height <= 768, "inside the window")
        p.close()
    }
}
