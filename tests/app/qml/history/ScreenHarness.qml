import QtQuick
import Quillvoice

// The main window's detail pane as the screens meet it: the navy ground, one screen filling
// it. The window itself belongs to another part of the app; its screens are tried here.
Rectangle {
    id: root

    required property QtObject appState
    // "history" or "settings"
    required property string screen

    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Look.navy }
        GradientStop { position: 1; color: Look.navy2 }
    }

    // By file, so that each screen's test needs only its own screen.
    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: {
            const file = root.screen === "history" ? "history/HistoryScreen.qml"
                                                   : "settings/SettingsScreen.qml"
            setSource("qrc:/qt/qml/Quillvoice/" + file,
                      { appState: root.appState, objectName: root.screen + "Screen" })
        }
    }
}
