#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of recognition or of preparing it. Its description is the sentence a screen
// shows unchanged; typed failures derive from it, and errors of the system underneath
// (files, network, the decoder) arrive as plain SpeechErrors carrying that system's text.
class SpeechError : public std::exception {
public:
    explicit SpeechError(QString description);

    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};
