import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillvoice

// Home: the greeting, six figures, fourteen days of words, where the words went, and a
// reminder that all of it stays on this computer. Only reads.
Item {
    id: root

    required property QtObject appState

    HomeModel {
        id: home
        objectName: "homeModel"
        appState: root.appState
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            x: 24
            y: 24
            width: scroll.availableWidth - 48
            spacing: 24

            GreetingCard {
                Layout.fillWidth: true
                callToAction: home.callToAction
                wordsToday: home.wordsToday
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 3
                rowSpacing: 14
                columnSpacing: 14
                Repeater {
                    model: home.tiles
                    Tile {
                        required property var modelData
                        required property int index
                        objectName: "tile_" + index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 10
                        Layout.alignment: Qt.AlignTop
                        title: modelData.title
                        value: modelData.value
                        note: modelData.note
                        symbol: modelData.symbol
                        accent: Look.tiles[modelData.accent]
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    text: qsTr("Words per day")
                    color: Look.band
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "chartCaption"
                    text: chart.hovered >= 0 && chart.hovered < home.days.length
                        ? home.days[chart.hovered].caption
                        : qsTr("Last 14 days. Hover a bar for the exact count.")
                    color: Look.secondary
                    font.pixelSize: Look.captionSize
                }
                WordsChart {
                    id: chart
                    objectName: "chart"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    days: home.days
                    marks: home.axisMarks
                }
            }
            ColumnLayout {
                objectName: "whereYouDictate"
                Layout.fillWidth: true
                visible: home.topApps.length > 0
                spacing: 8
                Text {
                    text: qsTr("Where you dictate")
                    color: Look.band
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: home.topApps
                    RowLayout {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        Layout.bottomMargin: 2
                        Text {
                            objectName: "appName_" + parent.index
                            Layout.fillWidth: true
                            text: parent.modelData.app
                            color: Look.band
                            font.pixelSize: Look.bodySize
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "appCount_" + parent.index
                            text: parent.modelData.count
                            color: Look.secondary
                            font.pixelSize: Look.bodySize
                        }
                    }
                }
            }
            Text {
                objectName: "footer"
                Layout.fillWidth: true
                Layout.bottomMargin: 24
                text: home.footer
                color: Look.secondary
                font.pixelSize: Look.captionSize
                wrapMode: Text.Wrap
            }
        }
    }
}
