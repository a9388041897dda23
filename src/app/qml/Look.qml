pragma Singleton
import QtQuick

// The named colours and type sizes every screen draws with: a dark navy ground, light
// text and warm accents. Screens name these, never raw values, so the look changes here.
QtObject {
    readonly property color navy: "#141A33"
    readonly property color navy2: "#1D2550"
    readonly property color navyPanel: "#222B57"
    readonly property color amber: "#FFB547"
    readonly property color coral: "#FF6B5B"
    readonly property color violet: "#8B7BFF"
    readonly property color sky: "#4FB3FF"
    readonly property color ink: "#141A33"
    readonly property color inkMuted: "#4B5270"
    readonly property color band: "#F4F2EC"
    readonly property color bandMuted: "#C3C7D9"
    readonly property var tiles: [amber, coral, violet, sky, amber, coral]

    // What the screens call text, secondary text, and the red and orange of messages, on
    // the navy ground.
    readonly property color text: band
    readonly property color secondary: bandMuted
    readonly property color red: coral
    readonly property color orange: amber

    // Type sizes in pixels: body, the callout under a control, and the small caption.
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int captionSize: 11

    // What reads as done or allowed: "Allowed", "Saved".
    readonly property color green: "#34C759"
}
