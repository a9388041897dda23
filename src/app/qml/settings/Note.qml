import QtQuick
import QtQuick.Layouts
import Quillvoice

// A note under a group's controls: caption size, secondary colour, wrapped.
Text {
    Layout.fillWidth: true
    font.pixelSize: Look.captionSize
    color: Look.secondary
    wrapMode: Text.Wrap
}
