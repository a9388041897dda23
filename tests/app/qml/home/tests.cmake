# How Home writes its figures.
quillvoice_test(test_homeformat SOURCES home/TestHomeFormat.cpp LIBS quillvoice_ui LABELS app)
# Home in the real main window on a real X server, reading a real history.
quillvoice_test(test_homescreen SOURCES home/TestHomeScreen.cpp window/WindowDriver.cpp
    LIBS quillvoice_ui quillvoice_records Qt6::Quick WRAPPER with-xvfb.sh with-openbox.sh
    LABELS app x11 TIMEOUT 180)
