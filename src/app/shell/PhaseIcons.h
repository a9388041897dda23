#pragma once

#include "state/Phase.h"

#include <QIcon>
#include <QString>

// The tray's pictures, one per group of phases, from our own SVG set: light shapes with a
// dark rim, so that one picture reads on dark and light panels alike.
class PhaseIcons {
public:
    static inline const QString glyphName = QStringLiteral("MenuBarGlyph");
    static inline const QString waveformName = QStringLiteral("waveform");
    static inline const QString listeningName = QStringLiteral("waveform.circle.fill");
    static inline const QString troubleName = QStringLiteral("exclamationmark.triangle");
    static inline const QString busyName = QStringLiteral("ellipsis.circle");

    // `glyphFile` is the idle picture; when it cannot be read, idle shows the plain waveform.
    explicit PhaseIcons(
        QString glyphFile = QStringLiteral(":/quillvoice/shell/icons/MenuBarGlyph.svg"));

    // The picture's name for `phase`: what tests and the log compare, never pixels.
    [[nodiscard]] QString nameFor(const Phase& phase) const;
    [[nodiscard]] QIcon iconFor(const Phase& phase) const;
    [[nodiscard]] static QIcon named(const QString& name);

private:
    QString m_glyphFile;
    bool m_hasGlyph;
};
