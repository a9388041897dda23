#include "LoginItem.h"

#include "support/AtomicFile.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr auto entryName = "app.quillvoice.Quillvoice.desktop";

QString tr(const char* text)
{
    return QCoreApplication::translate("LoginItem", text);
}

// One argument of an Exec line. The argument is always quoted, and inside the quotes ",
// `, $ and \ take a backslash; the whole value is then a string value, whose own escaping
// doubles every backslash again. A literal % is written %%, as field codes start with it.
QString quotedExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The value of `key` in the [Desktop Entry] group, or a null string.
QString entryValue(const QByteArray& file, const QByteArray& key)
{
    bool inMainGroup = false;
    for (const QByteArray& rawLine : file.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0 || line.left(equals).trimmed() != key)
            continue;
        return QString::fromUtf8(line.mid(equals + 1).trimmed());
    }
    return {};
}

} // namespace

LoginItem::LoginItem()
    : LoginItem(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart"),
        QCoreApplication::applicationFilePath())
{
}

LoginItem::LoginItem(QString autostartFolder, QString command)
    : m_folder(std::move(autostartFolder))
    , m_command(std::move(command))
{
}

QString LoginItem::entryPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(entryName));
}

bool LoginItem::isRegistered() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.read(64 * 1024);
    if (entryValue(content, "Type").isNull())
        return false;
    // Desktops hide an autostart entry rather than delete it when the user turns it off
    // in their own settings; such an entry starts nothing.
    if (entryValue(content, "Hidden") == QStringLiteral("true"))
        return false;
    if (entryValue(content, "X-GNOME-Autostart-enabled") == QStringLiteral("false"))
        return false;
    return true;
}

QString LoginItem::registerItem()
{
    if (m_command.isEmpty() || hasControlCharacters(m_command)) {
        Log::info(QStringLiteral("login item: no usable program path"));
        return tr("Quillvoice can't tell where its own program is, so it can't open at login.");
    }
    if (!QDir().mkpath(m_folder)) {
        Log::info(QStringLiteral("login item: cannot create %1").arg(m_folder));
        return tr("Couldn't create the folder %1, so Quillvoice can't open at login.")
            .arg(m_folder);
    }
    const QString exec = quotedExecArgument(m_command);
    const QByteArray content = QStringLiteral("[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Quillvoice\n"
                                              "Comment=Push-to-talk dictation\n"
                                              "Exec=%1\n"
                                              "Icon=app.quillvoice.Quillvoice\n"
                                              "Terminal=false\n"
                                              "X-GNOME-Autostart-enabled=true\n")
                                   .arg(exec)
                                   .toUtf8();
    if (!AtomicFile::write(entryPath(), content)) {
        Log::info(QStringLiteral("login item: cannot write %1").arg(entryPath()));
        return tr("Couldn't write to the folder %1, so Quillvoice can't open at login.")
            .arg(m_folder);
    }
    Log::info(QStringLiteral("login item: registered %1").arg(entryPath()));
    return {};
}

QString LoginItem::unregisterItem()
{
    QFile file(entryPath());
    if (!file.exists())
        return {};
    if (!file.remove()) {
        Log::info(QStringLiteral("login item: cannot remove %1 (%2)")
                      .arg(entryPath(), file.errorString()));
        return tr("Couldn't remove %1, so Quillvoice will still open at login.").arg(entryPath());
    }
    Log::info(QStringLiteral("login item: removed %1").arg(entryPath()));
    return {};
}
