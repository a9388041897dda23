# The main window, its sidebar and the history reader its screens share.
list(APPEND QUILLVOICE_UI_SOURCES
    window/HistoryFeed.cpp window/HistoryFeed.h
)
# The screens read records and figures through the feed, which reads off the main thread.
cmake_language(DEFER CALL target_link_libraries quillvoice_ui PUBLIC quillvoice_records
    Qt6::Concurrent)
list(APPEND QUILLVOICE_UI_SOURCES
    window/MainWindow.cpp window/MainWindow.h
    window/SidebarModel.cpp window/SidebarModel.h
)
list(APPEND QUILLVOICE_UI_QML
    window/MainView.qml
    window/Sidebar.qml
    window/SectionButton.qml
    window/KeyRow.qml
    window/WeekCard.qml
    window/BrandMark.qml
    window/Symbol.qml
    window/RoundedGradient.qml
)
