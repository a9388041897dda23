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
