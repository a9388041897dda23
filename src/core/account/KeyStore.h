#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// Short secret texts kept as items of the desktop keyring (the Secret Service: GNOME
// Keyring, KWallet), found by the application's service name and an item name. Never a
// plain file: without a reachable keyring, reads are absent and saves fail.
//
// Every keyring call runs on one thread of the keyring's own and has a time limit; a
// keyring that does not answer in time fails the call with a log line saying so. Callers
// await load() and save(); loadNow() is for the few checks that must answer at once.
namespace KeyStore {

inline constexpr auto service = "app.quillvoice.Quillvoice";

struct TimeLimits {
    // Any call may bring up the keyring's unlock prompt, and a person answering it must
    // not see the call fail under them; two minutes is time to find a password.
    std::chrono::milliseconds awaited = std::chrono::minutes(2);
    // loadNow() holds its caller, often the interface, still. Enough for a keyring daemon
    // that is started on demand; an unlock prompt left open longer makes that one check
    // read as absent, and the next check sees the answer.
    std::chrono::milliseconds immediate = std::chrono::seconds(10);
};

[[nodiscard]] TimeLimits timeLimits();
// Shorter limits let tests meet a keyring that never answers without waiting minutes.
void setTimeLimits(TimeLimits limits);

// The stored text of the named item, or nothing. A missing item is silent; any other
// keyring failure, a timeout included, writes one "keychain read failed: " log line.
[[nodiscard]] QCoro::Task<std::optional<QString>> load(QString account);

// Stores the value, trimmed, as the named item, replacing any earlier one. A blank
// value removes the item. Returns whether the keyring now holds what was asked; a
// failure writes one "keychain save failed: " or "keychain remove failed: " log line.
[[nodiscard]] QCoro::Task<bool> save(QString value, QString account);

// load() for a caller that cannot await: it blocks the calling thread, runs nothing else
// on it (no timers, no other coroutines) while it waits, and gives up after the
// immediate limit.
[[nodiscard]] std::optional<QString> loadNow(const QString& account);

} // namespace KeyStore
