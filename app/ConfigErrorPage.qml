import QtQuick
import QtQuick.Controls
import Corvane

// Shown instead of the application when the env file lacks a value, or holds one that
// cannot be used.
Page {
    id: page
    // What is wrong with a value that is present; it then heads the page instead of "Missing".
    property string problem: ""

    Label {
        objectName: "configErrorText"
        anchors.fill: parent
        anchors.margins: 24
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        // The problem quotes the file's value as written: never rich text.
        textFormat: Text.PlainText
        text: page.problem !== ""
              ? page.problem + "\nCorrect it in .env, then run scripts/build_web_release.ps1 (or copy .env to assets/env)."
              : "Missing SUPABASE_URL or SUPABASE_ANON_KEY.\nCopy .env.example to .env, then run scripts/build_web_release.ps1 (or copy .env to assets/env)."
    }
}
