#pragma once

#include <QObject>
#include <QSoundEffect>
#include <QUrl>

// The two short sounds of a dictation: a bright tink when recording starts and a soft pop
// when it stops. Both are small WAV files of our own, compiled into the app (made by
// tools/make-sounds.py), loaded once and kept, so a key press plays at once.
class Sounds : public QObject {
    Q_OBJECT
public:
    explicit Sounds(QObject* parent = nullptr);

    [[nodiscard]] static QUrl startSource();
    [[nodiscard]] static QUrl stopSource();

    void playStart();
    void playStop();

    // For tests and the log: the effects as loaded.
    [[nodiscard]] const QSoundEffect& startEffect() const { return m_start; }
    [[nodiscard]] const QSoundEffect& stopEffect() const { return m_stop; }

private:
    QSoundEffect m_start;
    QSoundEffect m_stop;
};
