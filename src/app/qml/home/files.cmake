# Home: the greeting, the figures, the chart and where the words went.
list(APPEND QUILLVOICE_UI_SOURCES
    home/HomeFormat.cpp home/HomeFormat.h
    home/HomeModel.cpp home/HomeModel.h
)
list(APPEND QUILLVOICE_UI_QML
    home/HomeScreen.qml
    home/GreetingCard.qml
    home/Tile.qml
    home/WordsChart.qml
)
