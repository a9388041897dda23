#include "platform/x11/PasteKeyRule.h"

#include <QSettings>

#include <algorithm>
#include <array>

namespace {

// WM_CLASS names of common terminal emulators, lower case, either half.
constexpr std::array terminals{
    "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "org.gnome.console", "kgx",
    "org.gnome.ptyxis", "ptyxis", "konsole", "org.kde.konsole", "yakuake", "xfce4-terminal",
    "tilix", "com.gexperts.tilix", "terminator", "alacritty", "kitty", "wezterm",
    "org.wezfurlong.wezterm", "foot", "footclient", "mate-terminal", "lxterminal", "qterminal",
    "terminology", "sakura", "guake", "tilda", "deepin-terminal", "cool-retro-term", "contour",
    "com.mitchellh.ghostty", "ghostty", "com.raggesilver.blackbox", "blackbox", "termite",
    "roxterm", "hyper", "tabby", "io.elementary.terminal", "pantheon-terminal", "kermit"};

// These paste the primary selection with Shift+Insert and have no clipboard key of
// their own out of the box.
constexpr std::array selectionTerminals{"xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode",
    "st", "st-256color", "eterm", "aterm", "mrxvt", "9term"};

template <typename List>
bool builtInHas(const List& list, const QString& name)
{
    for (const char* entry : list) {
        if (name == QLatin1String(entry))
            return true;
    }
    return false;
}

bool listed(const QStringList& list, const QString& name)
{
    for (const QString& entry : list) {
        if (entry.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList readList(const QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    // A single name is stored as a string by QSettings; a list as a list.
    if (value.typeId() == QMetaType::QString)
        return value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return value.toStringList();
}

} // namespace

namespace PasteKeyRule {

PasteKey forWindow(const QString& instance, const QString& windowClass, const QStringList& extraTerminals,
    const QStringList& extraSelectionTerminals)
{
    QStringList names;
    for (const QString& name : {instance.toLower(), windowClass.toLower()}) {
        if (!name.isEmpty())
            names << name;
    }
    const auto any = [&names](auto&& has) {
        return std::any_of(names.cbegin(), names.cend(), has);
    };
    // The user's own lists come first, so that an xterm set up with a clipboard key
    // can be moved to the other list.
    if (any([&](const QString& n) { return listed(extraSelectionTerminals, n); }))
        return PasteKey::shiftInsert;
    if (any([&](const QString& n) { return listed(extraTerminals, n); }))
        return PasteKey::controlShiftV;
    if (any([](const QString& n) { return builtInHas(selectionTerminals, n); }))
        return PasteKey::shiftInsert;
    if (any([](const QString& n) { return builtInHas(terminals, n); }))
        return PasteKey::controlShiftV;
    return PasteKey::controlV;
}

PasteKey forWindowWithSettings(const QString& instance, const QString& windowClass)
{
    const QSettings settings;
    return forWindow(instance, windowClass, readList(settings, terminalsKey),
        readList(settings, selectionTerminalsKey));
}

} // namespace PasteKeyRule
