#pragma once

#include <QString>

#include <optional>

// Short secret texts kept as items of the desktop keyring (the Secret Service: GNOME
// Keyring, KWallet), found by the application's service name and an item name. Never a
// plain file: without a reachable keyring, reads are absent and saves fail.
//
// Both calls are synchronous: they wait for the keyring in a local event loop, so they
// need a QCoreApplication and may be called from any thread that can run one.
namespace KeyStore {

inline constexpr auto service = "app.quillvoice.Quillvoice";

// The stored text of the named item, or nothing. A missing item is silent; any other
// keyring failure writes one "keychain read failed: " log line.
[[nodiscard]] std::optional<QString> load(const QString& account);

// Stores the value, trimmed, as the named item, replacing any earlier one. A blank
// value removes the item. Returns whether the keyring now holds what was asked.
[[nodiscard]] bool save(const QString& value, const QString& account);

} // namespace KeyStore
