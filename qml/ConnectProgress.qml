import QtQuick 2.15

// The connect sequence's steps in the connect popup; at its end the templates
// are registered again and the page shows the job's numbers, as F5 does.
Item {
    id: progress

    // Given rather than looked up on the window (see ErrorReports).
    property LoggingCategory category
    property TextPopup popup
    property Loader pages

    Connections {
        target: meat
        function onDoing(things) {
            progress.popup.text = things
            progress.popup.open()
        }
        function onReloaded() {
            console.log(progress.category, "reload.")
            vision.register_templ()
            progress.pages.reload()
            progress.popup.close()
        }
    }
}
