#pragma once

#include "state/AppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The account section's state and its operations: sign-out (keeping or clearing what this
// computer holds) and account deletion, each a coroutine on the main thread that reports
// to the AppState and the log. Who is signed in is read from the AppState, never here.
class AccountModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The application's AppState, as for SignInModel.
    Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool confirmSignOut READ confirmSignOut WRITE setConfirmSignOut
            NOTIFY confirmSignOutChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete
            NOTIFY confirmDeleteChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit AccountModel(QObject* parent = nullptr);

    [[nodiscard]] QObject* appStateObject() const;
    void setAppState(QObject* state);

    [[nodiscard]] bool confirmSignOut() const { return m_confirmSignOut; }
    void setConfirmSignOut(bool shown);
    [[nodiscard]] bool confirmDelete() const { return m_confirmDelete; }
    void setConfirmDelete(bool shown);
    [[nodiscard]] QString message() const { return m_message; }

    // The section came into view: a session stored elsewhere since the last look shows.
    Q_INVOKABLE void appeared();
    // Signs out; with clear, the word list and the history go too.
    Q_INVOKABLE void signOut(bool clear);
    Q_INVOKABLE void deleteAccount();

Q_SIGNALS:
    void appStateChanged();
    void confirmSignOutChanged();
    void confirmDeleteChanged();
    void messageChanged();

private:
    QCoro::Task<> runSignOut(bool clear);
    QCoro::Task<> runDelete();
    void setMessage(const QString& message);
    void report(const QString& line);
    void refreshAccount();
    void onSignedInChanged();

    QPointer<AppState> m_appState;
    QMetaObject::Connection m_signedInWatch;
    bool m_confirmSignOut = false;
    bool m_confirmDelete = false;
    QString m_message;
};
