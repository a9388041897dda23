#pragma once

// Makes the types of the app's QML module known to QML once per process, whichever window
// comes first (the pill, the setup window, the explanation): registering twice would
// declare every type again. The static module is linked in, not loaded as a plugin, so
// nothing registers it by itself.
namespace QuillvoiceTypes {
void registerOnce();
} // namespace QuillvoiceTypes
