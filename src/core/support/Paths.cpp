#include "support/Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString supportDir()
{
    static const QString dir = QDir(QStandardPaths::writableLocation(
                                        QStandardPaths::GenericDataLocation))
                                   .filePath(QStringLiteral("Quillvoice"));
    return dir;
}

QString inSupportDir(const QString& name)
{
    return QDir(supportDir()).filePath(name);
}

} // namespace Paths
