#pragma once

#include <QAudioDevice>
#include <QMediaDevices>
#include <QString>

#include <algorithm>

// Whether Qt lists the input, so that a recorder can open it: a source the test sound server
// has just added shows up in Qt a moment later. Header only, for the tests that link Qt
// Multimedia themselves.
inline bool qtListsInput(const QString& name)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    return std::any_of(inputs.begin(), inputs.end(),
        [&](const QAudioDevice& device) { return device.id() == name.toUtf8(); });
}
