#include "testsupport/FileModeChecks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t overrides = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);

bool getCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool setCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

FileModeChecks::FileModeChecks()
{
    __user_cap_data_struct data[2] {};
    if (!getCaps(data))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    if ((data[0].effective & overrides) == 0) {
        m_active = true;
        return;
    }
    data[0].effective &= ~overrides;
    m_dropped = m_active = setCaps(data);
}

FileModeChecks::~FileModeChecks()
{
    if (!m_dropped)
        return;
    __user_cap_data_struct data[2] {};
    if (!getCaps(data))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    (void)setCaps(data);
}
