#include "app_icons.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <map>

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

// The icons rendered so far, by resource. Pixmaps must go before the
// application does: the store is emptied when it ends.
std::map<QString, QIcon>* g_rendered = nullptr;
bool g_endRegistered = false;
bool g_blank = false;

void atApplicationEnd()
{
    forgetRenderedPictures();
    g_endRegistered = false;
}

QIcon renderedOnce(const QString& resource, std::initializer_list<int> sizes)
{
    if (g_blank)
        return {};
    if (!g_endRegistered) {
        qAddPostRoutine(atApplicationEnd);
        g_endRegistered = true;
    }
    if (g_rendered == nullptr)
        g_rendered = new std::map<QString, QIcon>;
    auto [entry, isNew] = g_rendered->try_emplace(resource);
    if (isNew)
        for (const int size : sizes)
            entry->second.addPixmap(render(resource, size));
    return entry->second;
}

} // namespace

QIcon toolPicture(ToolPicture picture)
{
    return renderedOnce(resourceOf(picture), {16, 32});
}

QIcon applicationIcon()
{
    return renderedOnce(QStringLiteral(":/icons/tarvik-debugger.svg"), {16, 32, 48, 64, 128, 256});
}

void forgetRenderedPictures()
{
    delete g_rendered;
    g_rendered = nullptr;
}

void setBlankPictures(bool blank)
{
    g_blank = blank;
}
