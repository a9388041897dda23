import QtQuick
import QtQuick.Controls.Basic
import Quillvoice

// A push button in the look of the navy screens. The role says how loud it is: "primary"
// (the step's one action), "plain", "destructive" or "link" (text only).
Button {
    id: button

    property string role: "plain"

    readonly property color ink: {
        if (!enabled)
            return Look.bandMuted
        switch (role) {
        case "primary":
            return Look.navy
        case "destructive":
            return Look.coral
        case "link":
            return Look.sky
        default:
            return Look.band
        }
    }

    font.pixelSize: Look.bodySize
    font.weight: role === "primary" ? Font.DemiBold : Font.Normal
    horizontalPadding: role === "link" ? 2 : 14
    verticalPadding: 6
    hoverEnabled: true

    contentItem: Text {
        text: button.text
        font.family: button.font.family
        font.pixelSize: button.font.pixelSize
        font.weight: button.font.weight
        font.underline: button.role === "link" && button.hovered
        color: button.ink
        opacity: button.enabled ? 1 : 0.55
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        visible: button.role !== "link"
        implicitHeight: 30
        radius: 8
        color: {
            if (button.role !== "primary")
                return button.down ? Qt.rgba(1, 1, 1, 0.12)
                                   : button.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
            if (!button.enabled)
                return Look.inkMuted
            return button.down ? Qt.darker(Look.amber, 1.15) : Look.amber
        }
        border.width: button.role === "primary" ? 0 : 1
        border.color: button.role === "destructive" ? Qt.rgba(1, 0.42, 0.36, 0.7)
                                                    : Qt.rgba(0.76, 0.78, 0.85, 0.45)
    }
}
