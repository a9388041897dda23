#include "session/Sounds.h"

#include "support/Log.h"

namespace {

void prepare(QSoundEffect& effect, const QUrl& source)
{
    effect.setSource(source);
    // A missing sound server is no reason to stop dictating; one log line says why it
    // is quiet.
    QObject::connect(&effect, &QSoundEffect::statusChanged, &effect, [&effect] {
        if (effect.status() == QSoundEffect::Error)
            Log::info(QStringLiteral("sound: cannot play %1").arg(effect.source().toString()));
    });
}

} // namespace

Sounds::Sounds(QObject* parent)
    : QObject(parent)
{
    prepare(m_start, startSource());
    prepare(m_stop, stopSource());
}

QUrl Sounds::startSource()
{
    return QUrl(QStringLiteral("qrc:/quillvoice/sounds/start.wav"));
}

QUrl Sounds::stopSource()
{
    return QUrl(QStringLiteral("qrc:/quillvoice/sounds/stop.wav"));
}

void Sounds::playStart()
{
    // One sound at a time: a stop right after a start cuts the tink short.
    m_stop.stop();
    m_start.play();
}

void Sounds::playStop()
{
    m_start.stop();
    m_stop.play();
}
