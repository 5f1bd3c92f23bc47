#include "app_icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <map>
#include <memory>
#include <utility>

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

QPixmap render(QSvgRenderer& renderer, int size)
{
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
    case ToolPicture::Connected:
        return QStringLiteral(":/icons/connected.svg");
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

// An icon drawn from an SVG at the sizes it offers, each rendered when it is
// first asked for and kept: a start renders only what is shown (the tool
// bar's 16-pixel pictures; the window icon's sizes only where the platform
// takes them). Other modes than Normal (Disabled, ...) are made from the
// Normal picture by the style, as for any pixmap icon.
class RenderOnDemand final : public QIconEngine
{
public:
    RenderOnDemand(QString resource, QList<QSize> sizes)
        : m_shared(std::make_shared<Shared>(std::move(resource), std::move(sizes)))
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const int side = std::max(1, std::min(size.width(), size.height()));
        QPixmap& kept = m_shared->pixmaps[{side, mode}];
        if (!kept.isNull())
            return kept;
        if (mode == QIcon::Normal) {
            if (!m_shared->renderer) {
                initIconResources();
                m_shared->renderer = std::make_unique<QSvgRenderer>(m_shared->resource);
            }
            kept = render(*m_shared->renderer, side);
        } else {
            const QPixmap normal = pixmap(QSize(side, side), QIcon::Normal, QIcon::Off);
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            kept = QApplication::style()->generatedIconPixmap(mode, normal, &option);
        }
        return kept;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_shared->sizes; }
    QIconEngine* clone() const override { return new RenderOnDemand(*this); }
    QString key() const override { return QStringLiteral("RenderOnDemand"); }

private:
    struct Shared
    {
        Shared(QString resourceName, QList<QSize> offered)
            : resource(std::move(resourceName)), sizes(std::move(offered))
        {
        }
        QString resource;
        QList<QSize> sizes;
        std::unique_ptr<QSvgRenderer> renderer; // read once, on the first render
        std::map<std::pair<int, QIcon::Mode>, QPixmap> pixmaps;
    };
    std::shared_ptr<Shared> m_shared;
};

// The icons made so far, by resource. Pixmaps must go before the
// application does: the store is emptied when it ends.
std::map<QString, QIcon>* g_rendered = nullptr;
bool g_endRegistered = false;
bool g_blank = false;

void atApplicationEnd()
{
    forgetRenderedPictures();
    g_endRegistered = false;
}

QIcon madeOnce(const QString& resource, std::initializer_list<int> sizes)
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
    if (isNew) {
        QList<QSize> offered;
        for (const int size : sizes)
            offered.append(QSize(size, size));
        entry->second = QIcon(new RenderOnDemand(resource, offered));
    }
    return entry->second;
}

} // namespace

QIcon toolPicture(ToolPicture picture)
{
    return madeOnce(resourceOf(picture), {16, 32});
}

QIcon applicationIcon()
{
    return madeOnce(QStringLiteral(":/icons/tarvik-debugger.svg"), {16, 32, 48, 64, 128, 256});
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
