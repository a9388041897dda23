#pragma once

#include <QString>
#include <QStringList>

namespace XTestKeys {

// Runs the tests' XTest key sender (tests/platform/x11/xtest_keys) with the given steps
// ("down:108", "wait:300", "tap:38", "up:108", ...) while this thread's event loop keeps
// running, so that a key source in this process reads the keys as they happen.
// True when the sender ran every step.
[[nodiscard]] bool send(const QString& sender, const QStringList& steps,
    const QString& display = {});

} // namespace XTestKeys
