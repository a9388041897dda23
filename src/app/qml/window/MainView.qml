import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Quillvoice

// The main window's content: the sidebar and the chosen section's screen on a navy ground.
// Built afresh on every show of the window.
Item {
    id: root

    required property QtObject appState
    // 0 Home, 1 History, 2 Settings; the sidebar's buttons change it.
    property int section: 0
    // The screen of each section, in section order; empty for one this build lacks.
    property var screens: []

    // The ground runs from navy at the top left to the lighter navy at the bottom right.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: root.width; y2: root.height
                GradientStop { position: 0; color: Look.navy }
                GradientStop { position: 1; color: Look.navy2 }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Sidebar {
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: 210
            appState: root.appState
            section: root.section
            onChosen: section => root.section = section
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // What the app last had to say. Where the desktop has no tray this window is
            // the only place left to say it, for example how to get a tray.
            Rectangle {
                objectName: "messageBanner"
                Layout.fillWidth: true
                Layout.preferredHeight: message.height + 16
                visible: root.appState.lastMessage !== ""
                color: Look.navyPanel
                Text {
                    id: message
                    objectName: "messageText"
                    x: 16
                    y: 8
                    width: parent.width - 32
                    wrapMode: Text.Wrap
                    text: root.appState.lastMessage
                    color: Look.amber
                    font.pixelSize: Look.captionSize
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Loader {
                    id: detail
                    objectName: "detail"
                    anchors.fill: parent
                    // The section whose screen is loaded, for whoever drives the window.
                    property int shownSection: -1
                }
                Text {
                    objectName: "placeholder"
                    anchors.centerIn: parent
                    visible: detail.status !== Loader.Ready
                    text: qsTr("%1 is not available in this build.").arg(
                        [qsTr("Home"), qsTr("History"), qsTr("Settings")][root.section])
                    color: Look.bandMuted
                    font.pixelSize: Look.bodySize
                }
            }
        }
    }

    function load() {
        const url = root.screens[root.section] ?? ""
        if (url === "")
            detail.source = ""
        else
            detail.setSource(url, { appState: root.appState })
        detail.shownSection = root.section
    }
    onSectionChanged: load()
    Component.onCompleted: load()
}
