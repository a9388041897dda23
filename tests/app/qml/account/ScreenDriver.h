#pragma once

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QString>

#include <memory>

class AppState;

// One account component in a real window, driven as a user would: items found by object
// name, clicked with the mouse, typed into with the keyboard.
class ScreenDriver {
public:
    // part: "form" or "section". Check window() and loadErrors() afterwards.
    ScreenDriver(AppState& state, const QString& part);
    ~ScreenDriver();
    ScreenDriver(const ScreenDriver&) = delete;
    ScreenDriver& operator=(const ScreenDriver&) = delete;

    [[nodiscard]] QQuickView& window() { return *m_view; }
    [[nodiscard]] QString loadErrors() const { return m_errors; }
    // Shown, exposed and holding the keyboard.
    [[nodiscard]] bool ready();

    // The item of that name, also inside open dialogs; nullptr when there is none.
    [[nodiscard]] QQuickItem* item(const QString& name) const;
    // Whether the item is there and seen: it and every item above it are visible.
    [[nodiscard]] bool shown(const QString& name) const;
    [[nodiscard]] bool enabled(const QString& name) const;
    [[nodiscard]] QString text(const QString& name) const;
    [[nodiscard]] QColor color(const QString& name) const;

    // Clicks the middle of the item; false when it is not shown.
    bool click(const QString& name);
    // Clicks into the field, selects what it holds and types over it.
    bool type(const QString& name, const QString& text);
    // Types at the end of what the field holds.
    bool append(const QString& name, const QString& text);
    void press(Qt::Key key);

    [[nodiscard]] QImage grab();

private:
    std::unique_ptr<QQuickView> m_view;
    QString m_errors;
};
