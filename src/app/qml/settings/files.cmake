# The Settings screen and the model behind its switches, login entry and word list.
list(APPEND QUILLVOICE_UI_SOURCES settings/SettingsModel.cpp settings/SettingsModel.h)
list(APPEND QUILLVOICE_UI_QML
    settings/SettingsScreen.qml
    settings/SettingsGroup.qml
    settings/SettingsToggle.qml
    settings/LanguagePicker.qml
    settings/TalkKeyRow.qml
    settings/PermissionRow.qml
    settings/Note.qml
)
# Start at login and the version with its update check live in libraries of their own.
cmake_language(DEFER CALL target_link_libraries quillvoice_ui PRIVATE quillvoice_desktop
    quillvoice_update)
