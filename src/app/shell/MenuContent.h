#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class AppState;
class QAction;
class QMenu;

// The tray's menu over the app state: what the app is doing, which talk keys are on, the
// last text, notice and message, then the buttons and the two toggles. Rebuilt whenever a
// state field it shows changes, so an open menu is never stale.
class MenuContent : public QObject {
    Q_OBJECT
public:
    // What the buttons do beyond the main window, which they reach through MainWindowEntry.
    struct Actions {
        std::function<void()> showSetup;
        std::function<void()> explainAccess;
        std::function<void()> checkMicrophone;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    static inline const QString hint
        = QStringLiteral("Tap to start, tap again to stop, or hold to talk");
    // Wide enough for a sentence, narrow enough that the menu stays a menu.
    static constexpr int textWidth = 320;
    static constexpr int lastTextLines = 3;

    MenuContent(AppState& state, Actions actions, QObject* parent = nullptr);
    ~MenuContent() override;

    [[nodiscard]] QMenu* menu() const;

    // `text` broken into lines no wider than `width` in `font`, at most `maxLines` of them
    // (0: no limit); the last kept line ends in "…" when text was left out.
    [[nodiscard]] static QStringList wrap(
        const QString& text, const QFont& font, int width, int maxLines = 0);

private:
    void rebuild();
    void addInfo(const QString& text, const QString& objectName, const QFont& font);
    void addWrapped(
        const QString& text, const QString& objectName, const QFont& font, int maxLines);
    [[nodiscard]] QAction* button(const QString& text, const QString& objectName);
    [[nodiscard]] QFont captionFont() const;

    AppState& m_state;
    Actions m_actions;
    QMenu* m_menu;
    // Kept across rebuilds, so a shortcut or a pointer held by a test stays valid.
    QAction* m_open;
    QAction* m_setup;
    QAction* m_autoPaste;
    QAction* m_cleanup;
    QAction* m_signIn;
    QAction* m_grantAccess;
    QAction* m_grantMicrophone;
    QAction* m_checkForUpdates;
    QAction* m_quit;
};
