import QtQuick
import QtQuick.Layouts
import Quillvoice

// One talk key: switched on or off, and while on, the language spoken and the language
// written.
ColumnLayout {
    id: row

    required property SettingsModel settings
    // The key's raw value, e.g. "rightShift".
    required property string key
    required property string name
    // The key's mode as stored: a raw value such as "en" or "vi>en", or "off".
    required property string mode

    readonly property bool on: mode !== "" && mode !== "off"
    readonly property var codes: on ? mode.split(">").filter(code => code !== "") : []
    readonly property string speak: codes.length > 0 ? codes[0] : ""
    readonly property string write: codes.length > 0 ? codes[codes.length - 1] : ""

    spacing: 8

    SettingsToggle {
        objectName: row.key + "Toggle"
        Layout.fillWidth: true
        text: row.name
        checked: row.on
        onToggled: row.settings.setKeyOn(row.key, checked)
    }
    RowLayout {
        objectName: row.key + "Pickers"
        visible: row.on
        Layout.leftMargin: 18
        spacing: 16

        LanguagePicker {
            objectName: row.key + "Speak"
            label: "Speak"
            languages: row.settings.languages
            code: row.speak
            onPicked: code => row.settings.setSpeak(row.key, code)
        }
        LanguagePicker {
            objectName: row.key + "Write"
            label: "Write"
            languages: row.settings.languages
            code: row.write
            onPicked: code => row.settings.setWrite(row.key, code)
        }
    }
}
