#pragma once

#include <QString>

// Why the recorder could not start: no usable input at all, or the sound system's own
// refusal, whose text is passed on unchanged.
class RecorderError {
public:
    enum class Code { noInputDevice, platform };

    [[nodiscard]] static RecorderError noInputDevice() { return RecorderError(Code::noInputDevice, {}); }
    [[nodiscard]] static RecorderError platform(const QString& text)
    {
        return RecorderError(Code::platform, text);
    }

    [[nodiscard]] Code code() const { return m_code; }
    // "noInputDevice" has no sentence of its own and reads as its name in messages.
    [[nodiscard]] QString description() const
    {
        return m_code == Code::noInputDevice ? QStringLiteral("noInputDevice") : m_text;
    }

    friend bool operator==(const RecorderError&, const RecorderError&) = default;

private:
    RecorderError(Code code, const QString& text)
        : m_code(code)
        , m_text(text)
    {
    }

    Code m_code;
    QString m_text;
};
