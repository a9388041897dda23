import QtQuick
import QtQuick.Layouts
import Quillvoice

// One figure of Home on a panel with a band of its accent along the top.
Rectangle {
    id: root

    property string title
    property string value
    property string note
    property string symbol
    property color accent: Look.amber

    implicitHeight: Math.max(92, column.implicitHeight + 28)
    radius: 16
    color: Look.navyPanel

    // The band's top corners follow the panel's; its bottom edge is straight.
    Item {
        width: parent.width
        height: 4
        clip: true
        Rectangle {
            width: parent.width
            height: 32
            radius: 16
            color: root.accent
        }
    }
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 8

        RowLayout {
            spacing: 8
            Rectangle {
                implicitWidth: 26
                implicitHeight: 26
                radius: 13
                color: Qt.alpha(root.accent, 0.22)
                Symbol {
                    anchors.centerIn: parent
                    name: root.symbol
                    size: 14
                    weight: 2.4
                    color: root.accent
                }
            }
            Text {
                Layout.fillWidth: true
                text: root.title
                color: Look.bandMuted
                font.pixelSize: 12
                font.weight: Font.DemiBold
                // Narrow columns wrap the title rather than cut it.
                wrapMode: Text.Wrap
            }
        }
        Text {
            objectName: root.objectName + "_value"
            text: root.value
            color: Look.band
            font.pixelSize: 28
            font.bold: true
        }
        Text {
            objectName: root.objectName + "_note"
            visible: root.note !== ""
            text: root.note
            color: Look.bandMuted
            font.pixelSize: 10
        }
    }
}
