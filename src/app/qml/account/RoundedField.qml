import QtQuick
import QtQuick.Controls.Basic
import Quillvoice

// A one-line text field with a rounded border, light text on the navy ground.
TextField {
    id: field

    font.pixelSize: Look.bodySize
    color: Look.text
    placeholderTextColor: Qt.rgba(0.76, 0.78, 0.85, 0.55)
    selectionColor: Look.sky
    selectedTextColor: Look.navy
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    selectByMouse: true

    background: Rectangle {
        implicitHeight: 30
        radius: 8
        color: Look.navy
        border.width: 1
        border.color: field.activeFocus ? Look.sky : Look.inkMuted
    }
}
