#include "support/Log.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillvoice"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLVOICE_VERSION));
    QTextStream(stdout) << "quillvoice " << QUILLVOICE_VERSION << '\n';
    return 0;
}
