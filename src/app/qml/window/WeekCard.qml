import QtQuick
import QtQuick.Layouts
import Quillvoice

// The words dictated in the last seven days, as counted when the sidebar appeared.
Rectangle {
    id: root

    property string text

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Look.navyPanel

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        Text {
            text: qsTr("This week")
            color: Look.bandMuted
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "weekWords"
            text: root.text
            color: Look.band
            font.pixelSize: 18
            font.bold: true
        }
    }
}
