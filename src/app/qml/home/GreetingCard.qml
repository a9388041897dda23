import QtQuick
import QtQuick.Layouts
import Quillvoice

// The warm card at the top of Home: which key to press, and today's words.
Item {
    id: root

    property string callToAction
    property string wordsToday

    implicitHeight: row.implicitHeight + 44

    RoundedGradient {
        anchors.fill: parent
        radius: 20
        from: Look.amber
        via: "#FF8A5B"
        to: Look.coral
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 22

        ColumnLayout {
            spacing: 6
            Text {
                text: qsTr("Ready when you are")
                color: Qt.alpha(Look.ink, 0.75)
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "callToAction"
                text: root.callToAction
                color: Look.ink
                font.pixelSize: 24
                font.weight: Font.Black
            }
            Text {
                text: qsTr("Your words land wherever your cursor is.")
                color: Qt.alpha(Look.ink, 0.75)
                font.pixelSize: 13
            }
        }
        Item { Layout.fillWidth: true }
        ColumnLayout {
            spacing: 0
            Text {
                objectName: "greetingWords"
                Layout.alignment: Qt.AlignRight
                text: root.wordsToday
                color: Look.ink
                font.pixelSize: 34
                font.weight: Font.Black
            }
            Text {
                Layout.alignment: Qt.AlignRight
                text: qsTr("words today")
                color: Qt.alpha(Look.ink, 0.75)
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
}
