import QtQuick
import QtQuick.Layouts
import Quillvoice

// A section in the sidebar: its symbol and title on amber when chosen, plain otherwise.
Rectangle {
    id: root

    property string title
    property string symbol
    property bool selected: false
    signal chosen()

    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: selected ? Look.amber : "transparent"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        Symbol {
            name: root.symbol
            size: 15
            weight: 2.2
            color: root.selected ? Look.navy : Look.band
        }
        Text {
            objectName: root.objectName + "_title"
            Layout.fillWidth: true
            text: root.title
            color: root.selected ? Look.navy : Look.band
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.chosen()
    }
}
