import QtQuick 2.15
import QtTest 1.15

// Helpers for the production page tests: the page on the real window, its
// parts by object name, and the PLC transcript read as the page wrote it.
//
//     WindowRig { id: win }
//     AutomaticKit { id: kit; win: win; tc: testCase }
//     kit.show()                  // the window (opened once) on a fresh production page
//     kit.part("start").enabled   // a part of the page by its object name
//     kit.writes()                // WD/WCS requests since the last sim.clear()
QtObject {
    id: kit
    property var win: null          // the WindowRig
    property var tc: null           // the TestCase (its waits and checks)

    function window() { return win.window }
    function page() { return win.page() }

    // The window once, then a newly created production page.
    function show() {
        if (!win.window)
            win.open(tc)
        if (page() && page().objectName === "automaticPage")
            reload()
        else
            win.show("automatic", tc)
        tc.tryVerify(function () { return page() && page().objectName === "automaticPage" }, 10000, "production page shown")
        return page()
    }

    // What F5 does: the page is created afresh from the same source.
    function reload() {
        var old = page()
        window().page_loader.reload()
        tc.tryVerify(function () { return page() && page() !== old && window().page_loader.status === 1 }, 10000, "page reloaded")
        return page()
    }

    // Layouts placed (before clicking what just became visible): every
    // pending polish from the item up to the page done.
    function settle(item) {
        for (var i = item || page(); i; i = i.parent)
            tc.verify(tc.waitForItemPolished(i, 5000), "layout placed")
    }

    // The operator's F5.
    function pressF5() {
        var old = page()
        tc.keyClick(Qt.Key_F5)
        tc.tryVerify(function () { return page() && page() !== old && window().page_loader.status === 1 }, 10000, "F5 made a new page")
        return page()
    }

    function part(name) {
        var p = tc.findChild(page(), name)
        tc.verify(p !== null, "page part " + name)
        return p
    }
    function socket(site, cell) { return part(site + "_" + cell) }
    function lampOf(site, cell) { return String(tc.findChild(socket(site, cell), "lamp").source) }
    function textOf(name) { return part(name).text }

    // The writes on the wire, in order (reads and polling left out).
    function writes() {
        return sim.requests().filter(function (r) { return r.indexOf("WD ") === 0 || r.indexOf("WCS ") === 0 })
    }
    // True when `wanted` appears in `list` in this order, with anything between.
    function inOrder(list, wanted) {
        var i = 0
        for (var j = 0; j < list.length && i < wanted.length; ++j)
            if (list[j] === wanted[i])
                ++i
        return i === wanted.length
    }

    // The register image takes a value the PLC holds: written in the
    // simulator, then read over the line by the PLC layer. Other threads read
    // these registers too (the job refresh every second, the site workers);
    // when one of them stores the value first, its change reaches the page
    // queued, after this read has returned. So wait until the change has been
    // delivered: the listener is connected after the page's own, so once it
    // has heard the change the page has too.
    function plcHolds(addr, value) {
        var want = (value << 16) >> 16      // the image's signed word
        var before = plc.get_DD(addr)
        var heard = false
        var listen = function (dda, ddv) { if (dda === addr && ddv === want) heard = true }
        plc.ddChanged.connect(kit, listen)
        sim.set("DT", addr, value)
        tc.verify(plc.update_DD(addr), "DT " + addr + " read")
        if (before !== want)
            tc.tryVerify(function () { return heard }, 5000, "DT " + addr + " change delivered")
        plc.ddChanged.disconnect(kit, listen)
    }
    // The same for one relay bit: its word's change is signalled last.
    function plcRelay(word, bit, on) {
        var before = plc.get_SR(word, bit)
        var heard = false
        var listen = function (cra, crv) { if (cra === word && (((crv >> bit) & 1) === 1) === on) heard = true }
        plc.crChanged.connect(kit, listen)
        sim.set_bit("WR", word, bit, on)
        tc.verify(plc.update_CR(word), "WR " + word + " read")
        if (before !== on)
            tc.tryVerify(function () { return heard }, 5000, "WR " + word + " change delivered")
        plc.crChanged.disconnect(kit, listen)
    }
}
