import QtQuick
import Quillvoice

// The app's mark: a rounded square running from amber to coral with a navy waveform.
Item {
    id: root

    property real size: 30

    implicitWidth: size
    implicitHeight: size

    RoundedGradient {
        anchors.fill: parent
        radius: 0.3 * root.size
        from: Look.amber
        to: Look.coral
    }
    Symbol {
        anchors.centerIn: parent
        name: "waveform"
        size: 0.48 * root.size
        weight: 3
        color: Look.navy
    }
}
