# The screens are clicked once their layout has settled.
find_package(Qt6 REQUIRED COMPONENTS QuickTest)
# The History screen in a real window on the test's own X server, with a real dictation
# session (a tiny Whisper model) behind Retry.
quillvoice_test(test_historyscreen SOURCES history/TestHistoryScreen.cpp history/ScreenHost.cpp
    LIBS quillvoice_ui quillvoice_dictation quillvoice_records Qt6::Quick Qt6::QuickTest
    WRAPPER with-xvfb.sh with-openbox.sh LABELS app x11 speech TIMEOUT 300)
target_include_directories(test_historyscreen PRIVATE ${PROJECT_SOURCE_DIR}/src/app/qml/history)
