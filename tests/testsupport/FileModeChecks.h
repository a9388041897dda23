#pragma once

#include <cstdint>

// While alive, the calling thread is held to file modes like any other user, even when it
// runs as root: CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH leave its effective set and come
// back at the end. Tests of "a file that cannot be opened" then run for root too (CI
// machines often test as root), without a second account.
class FileModeChecks {
public:
    FileModeChecks();
    ~FileModeChecks();
    FileModeChecks(const FileModeChecks&) = delete;
    FileModeChecks& operator=(const FileModeChecks&) = delete;

    // Whether file modes now apply: always for a thread that had no override to drop.
    [[nodiscard]] bool isActive() const { return m_active; }

private:
    std::uint32_t m_effective[2] {};
    bool m_dropped = false;
    bool m_active = false;
};
