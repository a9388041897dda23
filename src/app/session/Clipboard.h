#pragma once

#include <QString>

// The desktop's clipboard and primary selection, written as plain text. The app stays
// their owner and serves the text for as long as it runs or until someone else copies.
namespace Clipboard {

void putText(const QString& text);

// The primary selection, which xterm-like terminals paste with Shift+Insert.
void putSelection(const QString& text);

} // namespace Clipboard
