import QtQuick
import Quillvoice

// Fourteen days of words as bars, with the words axis on the left and every second day
// named below. Hovering a bar reads out its day and dims the others.
Item {
    id: root

    // Maps of "words", "label" and "caption", oldest first.
    property var days: []
    // The marked values of the words axis, from 0; the last is the top.
    property var marks: [0]
    // The bar under the pointer, or -1.
    property int hovered: -1

    readonly property real axisTop: Math.max(1, marks[marks.length - 1] ?? 1)
    readonly property real axisWidth: 44
    readonly property real labelHeight: 20
    readonly property real slot: plot.width / Math.max(1, days.length)

    implicitHeight: 200

    Item {
        id: plot
        objectName: "chartPlot"
        x: root.axisWidth
        width: root.width - root.axisWidth
        height: root.height - root.labelHeight

        Repeater {
            model: root.marks
            Item {
                required property var modelData
                y: plot.height - plot.height * modelData / root.axisTop
                width: plot.width
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Qt.alpha(Look.band, 0.12)
                }
                Text {
                    x: -root.axisWidth
                    width: root.axisWidth - 8
                    y: -height / 2
                    horizontalAlignment: Text.AlignRight
                    text: Number(modelData).toLocaleString(Qt.locale(), "f", 0)
                    color: Look.bandMuted
                    font.pixelSize: 10
                }
            }
        }
        Repeater {
            objectName: "bars"
            model: root.days
            Item {
                id: bar
                required property var modelData
                required property int index
                objectName: "bar_" + index
                readonly property real words: modelData.words
                x: index * root.slot + root.slot * 0.15
                width: root.slot * 0.7
                height: plot.height * words / root.axisTop
                y: plot.height - height
                opacity: root.hovered < 0 || root.hovered === index ? 1 : 0.45
                clip: true

                // Only the top corners are rounded: the rectangle runs on below the axis.
                Rectangle {
                    width: parent.width
                    height: parent.height + 4
                    radius: 4
                    gradient: Gradient {
                        GradientStop { position: 0; color: Look.amber }
                        GradientStop { position: 1; color: Look.coral }
                    }
                }
            }
        }
    }
    Repeater {
        model: root.days
        Text {
            required property var modelData
            required property int index
            visible: modelData.label !== ""
            x: root.axisWidth + index * root.slot
            y: plot.height + 4
            text: modelData.label
            color: Look.bandMuted
            font.pixelSize: 10
        }
    }
    MouseArea {
        objectName: "chartHover"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        function track(x) {
            const index = Math.floor((x - plot.x) / root.slot)
            root.hovered = x >= plot.x && index >= 0 && index < root.days.length ? index : -1
        }
        onPositionChanged: mouse => track(mouse.x)
        onEntered: track(mouseX)
        onExited: root.hovered = -1
    }
}
