import QtQuick

// A loader that starts the first time `startWhen` holds and keeps its item afterwards (a
// reload that turns the condition off again throws nothing away). It loads asynchronously:
// what it holds is made beside the page, not before the page's first picture. Give it its
// file with setSource(url, properties).
Loader {
    id: loader
    property bool startWhen: true
    property bool started: false

    active: started
    asynchronous: true
    Binding on started {
        when: loader.startWhen
        value: true
        restoreMode: Binding.RestoreNone
    }
}
