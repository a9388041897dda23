#include "session/SpeakerName.h"

#include <QByteArray>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace SpeakerName {

std::optional<QString> current()
{
    return ofUser(getuid());
}

std::optional<QString> ofUser(uid_t uid)
{
    // getpwuid keeps its answer in static storage that another thread's lookup may
    // overwrite; the reentrant form writes into our own buffer, grown when too small.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry {};
    passwd* found = nullptr;
    int rc = 0;
    while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
        && buffer.size() < (std::size_t {1} << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || found == nullptr || entry.pw_gecos == nullptr)
        return std::nullopt;
    return fromGecos(QByteArray(entry.pw_gecos));
}

std::optional<QString> fromGecos(const QByteArray& gecos)
{
    const QString name = QString::fromUtf8(gecos.left(gecos.indexOf(',') < 0 ? gecos.size()
                                                                              : gecos.indexOf(',')))
                             .trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace SpeakerName
