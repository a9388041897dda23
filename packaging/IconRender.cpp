// Renders the app's SVG icon into the PNG sizes of the hicolor theme, at build time, with
// the same SVG renderer the app itself uses: no image tool has to be on the build machine.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: icon_render SVG SIZE PNG\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    bool ok = false;
    const int size = args.at(2).toInt(&ok);
    if (!renderer.isValid() || !ok || size <= 0) {
        std::fprintf(stderr, "icon_render: cannot render %s at %s\n", qPrintable(args.at(1)),
            qPrintable(args.at(2)));
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(args.at(3), "PNG")) {
        std::fprintf(stderr, "icon_render: cannot write %s\n", qPrintable(args.at(3)));
        return 1;
    }
    return 0;
}
