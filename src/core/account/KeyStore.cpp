#include "account/KeyStore.h"

#include "support/Log.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace KeyStore {
namespace {

std::atomic<std::chrono::milliseconds::rep> awaitedLimit {TimeLimits {}.awaited.count()};
std::atomic<std::chrono::milliseconds::rep> immediateLimit {TimeLimits {}.immediate.count()};

enum class Action { read, write, remove };

struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

// Wakes an awaiting coroutine on its own thread.
class Waiter final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void woken();
};

// One keyring call, shared by the keyring thread that runs it and the thread that waits
// for it; either may be gone first.
struct Pending {
    void finish(Outcome result)
    {
        const QMutexLocker lock(&mutex);
        outcome = std::move(result);
        if (waiter)
            QMetaObject::invokeMethod(waiter, &Waiter::woken, Qt::QueuedConnection);
        done.release();
    }

    QMutex mutex;
    QSemaphore done;
    std::optional<Outcome> outcome; // guarded by mutex
    Waiter* waiter = nullptr; // guarded by mutex; cleared before the waiter goes
};

// Every QtKeychain job runs on this one thread. QtKeychain starts jobs from a process-wide
// queue that is not thread-safe and starts each only after the previous one ended, and
// libsecret answers on the GLib context of the thread that asked. With one thread of its
// own, both hold; a blocking check can wait without running anything on its caller's
// thread; and a job the keyring never answers stays stuck there alone.
QThread* keyringThread = nullptr;
QObject* keyringHome = nullptr;

void stopKeyringThread()
{
    keyringThread->quit();
    // A thread still inside a keyring call at exit is left to the process's end: it is
    // never deleted, so Qt has nothing to abort over.
    keyringThread->wait(QDeadlineTimer(std::chrono::seconds(2)));
}

QObject* home()
{
    static std::once_flag started;
    std::call_once(started, [] {
        keyringThread = new QThread;
        keyringThread->setObjectName(QStringLiteral("keyring"));
        keyringThread->start();
        keyringHome = new QObject;
        keyringHome->moveToThread(keyringThread);
        qAddPostRoutine(stopKeyringThread);
    });
    return keyringHome;
}

QKeychain::Job* makeJob(Action action, const QString& account, const QString& value)
{
    const QString name = QString::fromLatin1(service);
    QKeychain::Job* job = nullptr;
    switch (action) {
    case Action::read:
        job = new QKeychain::ReadPasswordJob(name);
        break;
    case Action::write: {
        auto* write = new QKeychain::WritePasswordJob(name);
        write->setTextData(value);
        job = write;
        break;
    }
    case Action::remove:
        job = new QKeychain::DeletePasswordJob(name);
        break;
    }
    // A job deletes itself once it has answered, and never earlier: libsecret calls back
    // into it and offers no way to cancel.
    job->setAutoDelete(true);
    // A keyring that is missing or locked must look like one, never like a text file
    // holding the session in clear.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

std::shared_ptr<Pending> start(Action action, const QString& account, const QString& value = {})
{
    auto pending = std::make_shared<Pending>();
    QMetaObject::invokeMethod(
        home(),
        [pending, action, account, value] {
            QKeychain::Job* job = makeJob(action, account, value);
            QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job* ended) {
                Outcome outcome {ended->error(), ended->errorString(), {}};
                if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(ended))
                    outcome.data = read->binaryData();
                pending->finish(std::move(outcome));
            });
            job->start();
        },
        Qt::QueuedConnection);
    return pending;
}

// The job's outcome, or nothing when the limit passed first. Other events of this
// thread run while it waits, as in any coroutine.
QCoro::Task<std::optional<Outcome>> finished(std::shared_ptr<Pending> pending)
{
    // On the heap and deleted later: this coroutine, and whatever awaits it, resumes from
    // inside the waiter's own signal.
    auto* waiter = new Waiter;
    pending->mutex.lock();
    const bool answered = pending->outcome.has_value();
    if (!answered)
        pending->waiter = waiter;
    pending->mutex.unlock();

    if (!answered) {
        // A precise timer of our own rather than qCoro's timeout, whose coarse timer may
        // fire a little before the limit.
        QTimer::singleShot(std::chrono::milliseconds(awaitedLimit.load()), Qt::PreciseTimer,
            waiter, [waiter] { Q_EMIT waiter->woken(); });
        (void)co_await qCoro(waiter, &Waiter::woken);
    }

    pending->mutex.lock();
    pending->waiter = nullptr;
    std::optional<Outcome> outcome = pending->outcome;
    pending->mutex.unlock();
    waiter->deleteLater();
    co_return outcome;
}

QString noAnswer(std::chrono::milliseconds limit)
{
    return QStringLiteral("the keyring did not answer within %1 s")
        .arg(QString::number(static_cast<double>(limit.count()) / 1000.0, 'g', 4));
}

std::optional<QString> decodedText(const std::optional<Outcome>& outcome, std::chrono::milliseconds limit)
{
    if (!outcome) {
        Log::info(QStringLiteral("keychain read failed: ") + noAnswer(limit));
        return std::nullopt;
    }
    if (outcome->error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (outcome->error != QKeychain::NoError) {
        Log::info(QStringLiteral("keychain read failed: ") + outcome->errorString);
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(outcome->data);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

TimeLimits timeLimits()
{
    return TimeLimits {std::chrono::milliseconds(awaitedLimit.load()),
        std::chrono::milliseconds(immediateLimit.load())};
}

void setTimeLimits(TimeLimits limits)
{
    awaitedLimit = limits.awaited.count();
    immediateLimit = limits.immediate.count();
}

QCoro::Task<std::optional<QString>> load(QString account)
{
    const auto limit = std::chrono::milliseconds(awaitedLimit.load());
    const std::optional<Outcome> outcome = co_await finished(start(Action::read, account));
    co_return decodedText(outcome, limit);
}

QCoro::Task<bool> save(QString value, QString account)
{
    const auto limit = std::chrono::milliseconds(awaitedLimit.load());
    const QString trimmed = value.trimmed();
    // Items are replaced, never updated in place.
    const std::optional<Outcome> removal = co_await finished(start(Action::remove, account));
    const bool removed = removal
        && (removal->error == QKeychain::NoError || removal->error == QKeychain::EntryNotFound);
    if (trimmed.isEmpty()) {
        // Removing is the whole request here: a keyring that could not delete the item
        // (locked, gone, silent) has not done it, and saying so keeps a sign-out honest.
        if (!removed) {
            Log::info(QStringLiteral("keychain remove failed: ")
                + (removal ? removal->errorString : noAnswer(limit)));
        }
        co_return removed;
    }
    if (!removal) {
        // A keyring that let the removal time out will not take the write in time either.
        Log::info(QStringLiteral("keychain save failed: ") + noAnswer(limit));
        co_return false;
    }
    const std::optional<Outcome> write
        = co_await finished(start(Action::write, account, trimmed));
    if (!write || write->error != QKeychain::NoError) {
        Log::info(QStringLiteral("keychain save failed: ")
            + (write ? write->errorString : noAnswer(limit)));
        co_return false;
    }
    co_return true;
}

std::optional<QString> loadNow(const QString& account)
{
    const auto limit = std::chrono::milliseconds(immediateLimit.load());
    const std::shared_ptr<Pending> pending = start(Action::read, account);
    // A semaphore, not an event loop: nothing else of this thread runs inside the wait.
    std::optional<Outcome> outcome;
    if (pending->done.tryAcquire(1, static_cast<int>(limit.count()))) {
        const QMutexLocker lock(&pending->mutex);
        outcome = pending->outcome;
    }
    return decodedText(outcome, limit);
}

} // namespace KeyStore

#include "KeyStore.moc"
