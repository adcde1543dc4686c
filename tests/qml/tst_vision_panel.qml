import QtQuick 2.15
import QtTest 1.15

// The camera and template panel on the real window: the camera stand-in
// delivers frames, the vision stand-in answers on loopback.
TestCase {
    id: tc
    name: "VisionPanel"
    when: windowShown

    WindowRig { id: win }
    TeachKit { id: kit }

    property var w: null
    property var page: null
    property var kvcv

    SignalSpy { id: tSpy; target: vision; signalName: "tChanged" }

    property var own_events: null

    function init() {
        kvcv = rig.db_get_g("CONF", "kvcv")
        page = win.open(tc)
        w = win.window
        kit.settle(w)
        // Keys go to the window of the events object: the main window's.
        own_events = tc.qtest_events
        tc.qtest_events = Qt.createQmlObject("import QtTest 1.2; TestEvent {}", w.contentItem)
        w.requestActivate()
        tSpy.clear()
    }
    function cleanup() {
        tc.qtest_events = own_events
        rig.db_set_g("CONF", "kvcv", kvcv)
        vision.width = 200
        vision.height = 200
        win.close(tc)
    }

    function item(name) { return kit.reveal(findChild(page, name)) }
    function type_into(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }
    function error_titles() { return w.error_popup.items().map(function (e) { return e.title }) }

    function test_camera_view_is_refreshed() {
        var cam = item("camera")
        compare([cam.width, cam.height, cam.sourceSize.width, cam.sourceSize.height], [352, 352, 352, 352])
        var first = String(cam.source)
        verify(first.indexOf("image://capture/") === 0, first)
        tryVerify(function () { return String(cam.source) !== first }, 5000, "a new frame is asked for")
        tryCompare(cam, "status", Image.Ready, 5000)
    }

    function test_fields_start_from_the_window() {
        compare(item("width").text, String(vision.width))
        compare(item("height").text, String(vision.height))
    }

    // What the operator types, what the field then holds (the validator refuses
    // a key that can never lead to a size) and whether "Update" takes it.
    function test_size_fields_data() {
        return [
            { tag: "150 x 120", w: "150", h: "120", shown: "150", update: true },
            { tag: "whole frame", w: "512", h: "512", shown: "512", update: true },
            { tag: "smallest", w: "1", h: "1", shown: "1", update: true },
            { tag: "empty width", w: "", h: "120", shown: "", update: false },
            { tag: "zero", w: "0", h: "120", shown: "0", update: false },
            { tag: "minus refused", w: "-5", h: "120", shown: "5", update: true },
            { tag: "wider than the frame", w: "513", h: "120", shown: "513", update: false },
            { tag: "letters refused", w: "1x5", h: "120", shown: "15", update: true }
        ]
    }
    function test_size_fields(data) {
        tryVerify(function () { return eye.frame_size().width === 512 }, 5000)
        type_into(item("width"), data.w)
        type_into(item("height"), data.h)
        compare(item("width").text, data.shown)
        compare(item("update").enabled, data.update, item("width").text + " x " + item("height").text)
        var before = [vision.width, vision.height]
        mouseClick(item("update"))
        if (data.update)
            compare([vision.width, vision.height], [parseInt(data.shown), parseInt(data.h)])
        else
            compare([vision.width, vision.height], before)
    }

    // Texts put in from elsewhere pass no key filter: "Update" still refuses them.
    function test_update_refuses_a_size_set_from_outside_data() {
        return [{ tag: "0", text: "0" }, { tag: "-20", text: "-20" }, { tag: "600", text: "600" }, { tag: "empty", text: "" }]
    }
    function test_update_refuses_a_size_set_from_outside(data) {
        item("width").text = data.text
        verify(!item("update").enabled)
        var before = [vision.width, vision.height]
        mouseClick(item("update"))
        compare([vision.width, vision.height], before)
    }

    function test_focus_selects_the_text() {
        var f = item("height")
        mouseClick(f)
        compare(f.selectedText, f.text)
    }

    // The red window frame, along a row above the cross-hair of the camera view.
    function window_edges() {
        // The whole window, read at the view's place in it.
        var cam = item("camera")
        var at = cam.mapToItem(null, 0, 0)
        var img = grabImage(w.contentItem.parent)
        var xs = []
        for (var x = 0; x < 176; ++x) {
            var c = img.pixel(at.x + x, at.y + 150)
            if (c.r > 0.8 && c.g < 0.3 && c.b < 0.3)
                xs.push(x)
        }
        return xs
    }
    function test_update_changes_the_capture_window() {
        var cam = item("camera")
        type_into(item("width"), "300")
        type_into(item("height"), "300")
        mouseClick(item("update"))
        // (512 - 300) / 2 = 106 frame pixels, 73 in the 352 view.
        tryVerify(function () { var e = window_edges(); return e.length > 0 && Math.abs(e[0] - 73) <= 2 }, 5000,
                  "300 wide window: " + window_edges())
        type_into(item("width"), "150")
        type_into(item("height"), "120")
        mouseClick(item("update"))
        // (512 - 150) / 2 = 181 frame pixels, 124 in the 352 view.
        tryVerify(function () { var e = window_edges(); return e.length > 0 && Math.abs(e[0] - 124) <= 2 }, 5000,
                  "150 wide window after: " + window_edges())
    }

    function test_train_stores_the_window_and_the_fields_follow() {
        type_into(item("width"), "150")
        type_into(item("height"), "120")
        mouseClick(item("update"))
        var templ = item("template")
        var before = String(templ.source)
        // The fields change only with the template.
        item("width").text = "90"
        mouseClick(item("train"))
        compare(tSpy.count, 1)
        compare([item("width").text, item("height").text], ["150", "120"])
        verify(String(templ.source) !== before, "the template view asks again")
        // The stored template is what the job loads again: its size becomes the window.
        vision.width = 300
        vision.height = 300
        vision.register_templ()
        compare(tSpy.count, 2)
        compare([vision.width, vision.height], [150, 120])
        compare([item("width").text, item("height").text], ["150", "120"])
        tryCompare(templ, "status", Image.Ready, 5000)
        // Shown in the template's proportions.
        compare([templ.sourceSize.width, templ.sourceSize.height], [352, 282])
    }

    function test_calc_shows_the_result() {
        sim.vision_offset(3.5, -1, 0.25, 0.8666)
        mouseClick(item("calc"))
        compare([item("resultX").text, item("resultY").text, item("resultA").text, item("resultS").text],
                ["3.5", "-1", "0.25", "0.87"])
    }

    function test_calc_without_service_changes_nothing() {
        sim.vision_offset(1.25, 2, 0.5, 0.5)
        mouseClick(item("calc"))
        var shown = [item("resultX").text, item("resultY").text, item("resultA").text, item("resultS").text]
        compare(shown, ["1.25", "2", "0.5", "0.50"])
        rig.db_set_g("CONF", "kvcv", "127.0.0.1:1")
        var before = error_titles()
        mouseClick(item("calc"))
        compare([item("resultX").text, item("resultY").text, item("resultA").text, item("resultS").text], shown)
        compare(error_titles(), before.concat(["Vision"]))
        verify(w.error_popup.opened || w.error_popup.visible)
    }
}
