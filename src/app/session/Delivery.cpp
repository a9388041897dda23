#include "Delivery.h"

#include "Clipboard.h"

Delivery::Delivery(TextInjector& platform)
    : m_injector(platform)
{
}

std::optional<Delivery::Result> Delivery::deliver(const QString& text, bool autoPaste)
{
    if (text.isEmpty())
        return std::nullopt;
    // The clipboard first: the paste key makes the front window ask for it at once.
    Clipboard::putText(text);
    Result result;
    if (autoPaste)
        result.pastedInto = m_injector.paste(text);
    return result;
}

void Delivery::copy(const QString& text)
{
    if (!text.isEmpty())
        Clipboard::putText(text);
}
