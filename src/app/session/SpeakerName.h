#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

// The full name of the person at the keyboard, as the polisher greets the text's author:
// the first comma-separated field of the passwd entry's GECOS (the rest holds room and
// telephone numbers), or nothing when it is empty.
namespace SpeakerName {

// Of the user the process runs as.
[[nodiscard]] std::optional<QString> current();

// Of the user with this id; nothing when there is no such entry.
[[nodiscard]] std::optional<QString> ofUser(uid_t uid);

// The name in a GECOS field as it stands in the passwd file.
[[nodiscard]] std::optional<QString> fromGecos(const QByteArray& gecos);

} // namespace SpeakerName
