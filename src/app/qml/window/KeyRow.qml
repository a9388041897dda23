import QtQuick
import QtQuick.Layouts
import Quillvoice

// One talk key that is on: its glyph on a tint of its colour, and its languages.
RowLayout {
    id: root

    property string key
    property string glyph
    property string title
    property color accent: Look.amber

    objectName: "keyRow_" + key
    spacing: 8

    Rectangle {
        implicitWidth: glyphText.implicitWidth + 14
        implicitHeight: glyphText.implicitHeight + 6
        radius: 6
        color: Qt.alpha(root.accent, 0.22)

        Text {
            id: glyphText
            objectName: "keyGlyph_" + root.key
            anchors.centerIn: parent
            text: root.glyph
            color: root.accent
            font.pixelSize: 11
            font.bold: true
        }
    }
    Text {
        objectName: "keyTitle_" + root.key
        Layout.fillWidth: true
        text: root.title
        color: Look.band
        font.pixelSize: 12
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
