#include "app_icons.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The pictures are compiled into this static library; its resource
// initialiser has to be pulled in explicitly.
static void initIconResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}

namespace {

QPixmap render(const QString& resource, int size)
{
    initIconResources();
    QSvgRenderer renderer(resource);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return QPixmap::fromImage(image);
}

QString resourceOf(ToolPicture picture)
{
    switch (picture) {
    case ToolPicture::Open:
        return QStringLiteral(":/icons/open.svg");
    case ToolPicture::Connect:
        return QStringLiteral(":/icons/connect.svg");
    case ToolPicture::Run:
        return QStringLiteral(":/icons/run.svg");
    case ToolPicture::Step:
        return QStringLiteral(":/icons/step.svg");
    case ToolPicture::Break:
        return QStringLiteral(":/icons/break.svg");
    case ToolPicture::Reset:
        return QStringLiteral(":/icons/reset.svg");
    case ToolPicture::Exit:
        return QStringLiteral(":/icons/exit.svg");
    }
    return {};
}

} // namespace

QIcon toolPicture(ToolPicture picture)
{
    QIcon icon;
    icon.addPixmap(render(resourceOf(picture), 16));
    icon.addPixmap(render(resourceOf(picture), 32));
    return icon;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(render(QStringLiteral(":/icons/tarvik-debugger.svg"), size));
    return icon;
}
