#include "Injector.h"

#include "Clipboard.h"

Injector::Injector(TextInjector& platform)
    : m_platform(platform)
{
}

std::optional<QString> Injector::paste(const QString& text)
{
    if (!m_platform.isTrusted())
        return std::nullopt;
    const std::optional<PasteTarget> target = m_platform.frontTarget();
    if (!target)
        return std::nullopt;
    if (target->key == PasteKey::shiftInsert)
        Clipboard::putSelection(text);
    if (!m_platform.sendPaste(target->key))
        return std::nullopt;
    return target->appName;
}
