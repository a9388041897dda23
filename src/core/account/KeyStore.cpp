#include "account/KeyStore.h"

#include "support/Log.h"

#include <QEventLoop>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace KeyStore {
namespace {

// Runs one keyring job to its end. The job reports through the event loop (libsecret
// answers on the GLib main context that Qt's dispatcher drives), so we wait in a local
// loop that ignores user input.
void run(QKeychain::Job& job, const QString& account)
{
    job.setAutoDelete(false);
    // A keyring that is missing or locked must look like one, never like a text file
    // holding the session in clear.
    job.setInsecureFallback(false);
    job.setKey(account);
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&done, &loop] {
        done = true;
        loop.quit();
    });
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::optional<QString> load(const QString& account)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(service));
    run(job, account);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError) {
        Log::info(QStringLiteral("keychain read failed: ") + job.errorString());
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(job.binaryData());
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

bool save(const QString& value, const QString& account)
{
    const QString trimmed = value.trimmed();
    // Items are replaced, never updated in place.
    QKeychain::DeletePasswordJob removal(QString::fromLatin1(service));
    run(removal, account);
    if (trimmed.isEmpty()) {
        // Removing is the whole request here: a keyring that could not delete the item
        // (locked, gone) has not done it, and saying so keeps a sign-out honest.
        return removal.error() == QKeychain::NoError || removal.error() == QKeychain::EntryNotFound;
    }
    QKeychain::WritePasswordJob write(QString::fromLatin1(service));
    write.setTextData(trimmed);
    run(write, account);
    return write.error() == QKeychain::NoError;
}

} // namespace KeyStore
