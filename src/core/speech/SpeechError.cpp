/*
 * Keeps a UTF-8 copy of the description for what() to point into.
 */
#include "speech/SpeechError.h"

#include <utility>

SpeechError::SpeechError(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}
