#pragma once

#include <sys/resource.h>

#include <csignal>

// While alive, no file this process writes may grow past `bytes` (RLIMIT_FSIZE): a write
// that would cross the limit stops short and then fails with EFBIG, as on a full disk.
// SIGXFSZ is ignored meanwhile so that the failure reaches the code under test as an
// error instead of ending the process. Works for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    [[nodiscard]] bool isActive() const { return m_active; }

private:
    rlimit m_previous {};
    struct sigaction m_previousAction { };
    bool m_active = false;
};
