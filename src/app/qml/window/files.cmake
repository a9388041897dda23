# The main window, its sidebar and the history reader its screens share.
list(APPEND QUILLVOICE_UI_SOURCES
    window/HistoryFeed.cpp window/HistoryFeed.h
)
# The screens read records and figures through the feed, which reads off the main thread.
cmake_language(DEFER CALL target_link_libraries quillvoice_ui PUBLIC quillvoice_records
    Qt6::Concurrent)
