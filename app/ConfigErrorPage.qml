import QtQuick
import QtQuick.Controls
import Corvane

// Shown instead of the application when the env file lacks a value.
Page {
    id: page
    // An extra line naming what is wrong with a value that is present.
    property string problem: ""

    Label {
        objectName: "configErrorText"
        anchors.fill: parent
        anchors.margins: 24
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: "Missing SUPABASE_URL or SUPABASE_ANON_KEY.\nCopy .env.example to .env, then run scripts/build_web_release.ps1 (or copy .env to assets/env)."
              + (page.problem !== "" ? "\n" + page.problem : "")
    }
}
