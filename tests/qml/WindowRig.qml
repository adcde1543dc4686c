import QtQuick 2.15

// The real main window for a page test. A test file holds one and opens the
// window in init() (or per test), which brings up the start-up sequence on the
// real objects and waits until the first register push has ended:
//
//     WindowRig { id: win }
//     TestCase {
//         when: windowShown
//         function init() { var page = win.open(this) }   // page: the loader's item
//         function cleanup() { win.close(this) }           // also fails on any QML warning
//         function test_x() { win.show("automatic"); var page = win.page(); ... }
//     }
//
// win.open(this, function () { ... }) runs the function after the reset and
// before the window is made (the port is closed: the image and the simulator
// can be set as a previous run would have left them).
// win.window is the ApplicationWindow (mw); win.action(name) triggers one of
// its actions ("position", "automatic", "settings", ...); win.shot(this, name)
// keeps a picture in the build folder. Effects on the wire are read with
// sim.requests() (cleared by open()); rig.log_mark()/log_since() read the log.
// win.stopService(this) stops the service the boot started and waits for its
// last refresh, for tests that want nothing but their own requests on the wire.
// Items created in the TestCase itself need `visible: true` on the TestCase to
// take clicks (a TestCase is invisible by default).
QtObject {
    id: fixture
    property var window: null
    property int boot_ms: 30000
    property int warnings_before: 0

    // The window, its connections, boot; returns the current page (or null).
    // `prepare`, when given, runs after the reset and before the window is
    // made (the port is closed then: set the register image, the simulator).
    function open(testCase, prepare) {
        create(testCase, prepare)
        testCase.tryVerify(function () { return !window.booting }, boot_ms, "first register push ended")
        return page()
    }
    // The same without waiting for the boot (for the start-up tests).
    function create(testCase, prepare) {
        close(null)
        testCase.verify(rig.reset(), "port closed and service stopped before the window")
        warnings_before = rig.warnings
        if (prepare)
            prepare()
        var c = Qt.createComponent("qrc:/qml/main.qml")
        testCase.verify(c.status === Component.Ready, c.errorString())
        window = c.createObject(null)
        testCase.verify(window !== null, "main window created")
        rig.connect_window(window)
        return window
    }
    // The service the first push started, stopped again by Srv/Stop. The stop
    // waits for the start to have run: before, Srv/Stop is disabled, and a stop
    // that comes while a start task runs is dropped by the service's guard.
    function stopService(testCase) {
        testCase.tryVerify(function () { return srv.active }, 10000, "service started after the push")
        testCase.verify(rig.settle(), "the start task ended")
        var mark = rig.log_mark()
        window.actions.srv_stop.trigger()
        testCase.tryVerify(function () { return !srv.active && !window.srv_running }, 10000, "service stopped")
        testCase.verify(rig.settle(), "the stop task ended")
        // The stop does not wait for the refresh loop: it ends on its own, up to
        // a second and one more refresh of the tray and job registers later.
        testCase.tryVerify(function () { return rig.log_since(mark).indexOf("default: leaving: freshing loop.") >= 0 },
                           10000, "the refresh loop ended")
    }
    function page() { return window ? window.page_loader.item : null }
    function action(name) { window.actions[name].trigger() }
    // "position" or "automatic"; returns the new page once it is loaded.
    function show(name, testCase) {
        action(name)
        if (testCase)
            testCase.tryVerify(function () { return window.page_loader.status === 1 }, 10000, "page loaded")
        return page()
    }
    // A picture of the whole window (popups included) as <build>/<name>.png.
    function shot(testCase, name) {
        testCase.waitForRendering(window.contentItem)
        var saved = false
        var path = rig.shot_path(name)
        testCase.verify(path !== "", "picture name " + name)
        testCase.verify(window.contentItem.parent.grabToImage(function (r) { saved = r.saveToFile(path) }))
        testCase.tryVerify(function () { return saved }, 5000, "picture " + name + " saved")
        return path
    }
    function close(testCase) {
        if (window) {
            window.destroy()
            window = null
        }
        if (testCase)
            testCase.compare(rig.warning_texts().slice(warnings_before), [], "QML warnings")
    }
}
