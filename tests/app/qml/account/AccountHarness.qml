import QtQuick
import Quillvoice

// A window's worth of the navy ground holding one account component: the sign-in form on
// its own, as the setup window shows it, or the whole account section.
Rectangle {
    id: root

    required property QtObject appState
    // "form" or "section"
    required property string part

    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Look.navy }
        GradientStop { position: 1; color: Look.navy2 }
    }

    Loader {
        anchors.fill: parent
        anchors.margins: 24
        sourceComponent: root.part === "form" ? form : section
    }

    Component {
        id: form
        Item {
            SignInForm {
                objectName: "signInForm"
                anchors.left: parent.left
                anchors.right: parent.right
                appState: root.appState
            }
        }
    }
    Component {
        id: section
        Item {
            AccountSection {
                objectName: "accountSection"
                anchors.left: parent.left
                anchors.right: parent.right
                appState: root.appState
            }
        }
    }
}
