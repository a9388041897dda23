# The main window on a real X server under a real window manager, reading a real history.
quillvoice_test(test_mainwindow SOURCES window/TestMainWindow.cpp window/WindowDriver.cpp
    LIBS quillvoice_ui quillvoice_records Qt6::Quick WRAPPER with-xvfb.sh with-openbox.sh
    LABELS app x11 TIMEOUT 180)
# The shared history reader against files changed as the app and the user change them.
quillvoice_test(test_historyfeed SOURCES window/TestHistoryFeed.cpp
    LIBS quillvoice_ui quillvoice_records LABELS app)
