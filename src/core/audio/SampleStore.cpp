/*
 * Each method holds the one mutex for its whole body, so a chunk and its level appear together to
 * readers. Two calls in a row are not atomic, though: samples may arrive or be cleared between
 * count() and copy().
 */
#include "audio/SampleStore.h"

void SampleStore::reset(bool capturing)
{
    const std::lock_guard guard(m_lock);
    m_samples.clear();
    m_capturing = capturing;
}

bool SampleStore::isCapturing() const
{
    const std::lock_guard guard(m_lock);
    return m_capturing;
}

void SampleStore::setCapturing(bool capturing)
{
    const std::lock_guard guard(m_lock);
    m_capturing = capturing;
}

void SampleStore::append(std::span<const float> chunk, float peak)
{
    const std::lock_guard guard(m_lock);
    m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
    m_level = peak;
}

void SampleStore::appendKeepingLevel(std::span<const float> chunk)
{
    const std::lock_guard guard(m_lock);
    m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
}

std::vector<float> SampleStore::copy(std::size_t from) const
{
    const std::lock_guard guard(m_lock);
    // Also covers a reader whose position is from before a reset(); an iterator past the end would
    // be undefined behaviour.
    if (from >= m_samples.size())
        return {};
    return {m_samples.begin() + static_cast<std::ptrdiff_t>(from), m_samples.end()};
}

std::size_t SampleStore::count() const
{
    const std::lock_guard guard(m_lock);
    return m_samples.size();
}

float SampleStore::level() const
{
    const std::lock_guard guard(m_lock);
    return m_level;
}
