#include "log_panel.h"

#include "canvas.h"
#include "session_log.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

LogView::LogView(SessionLog& log, QWidget* parent)
    : QListView(parent), m_log(log), m_copy(new QAction(QStringLiteral("Copy"), this)),
      m_copyAll(new QAction(QStringLiteral("Copy all"), this))
{
    nameControl(this, "LogView");
    setAccessibleName(QStringLiteral("Log lines"));
    setModel(&log);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Thousands of lines are laid out a batch at a time.
    setLayoutMode(QListView::Batched);
    // The end of the view is the newest line's end, also after a message of
    // many lines.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMinimumHeight(6 * fontMetrics().lineSpacing());

    m_copy->setObjectName(QStringLiteral("LogCopy"));
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    m_copyAll->setObjectName(QStringLiteral("LogCopyAll"));
    connect(m_copy, &QAction::triggered, this, &LogView::copySelection);
    connect(m_copyAll, &QAction::triggered, this, &LogView::copyAll);
    addAction(m_copy);
    addAction(m_copyAll);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Scrolled to the end (also by the person), the view follows the newest
    // line, as lines come and as it is laid out or resized; scrolled back, it
    // stays where it is.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_following = value == bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_following)
            bar->setValue(maximum);
    });
}

void LogView::copySelection()
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows << index.row();
    if (rows.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_log.linesText(rows));
}

void LogView::copyAll()
{
    QGuiApplication::clipboard()->setText(m_log.text());
}

// The list's own Ctrl+C would copy the current line alone.
void LogView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

LogPanel::LogPanel(SessionLog& log, QWidget* parent)
    : QDockWidget(QStringLiteral("Log"), parent), m_log(log)
{
    nameControl(this, "LogPanel");
    setAccessibleName(QStringLiteral("Log"));
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_droppedNote = new QLabel(content);
    nameControl(m_droppedNote, "LogDroppedNote");
    m_droppedNote->setAccessibleName(QStringLiteral("Log lines dropped"));
    m_droppedNote->hide();
    m_view = new LogView(log, content);
    layout->addWidget(m_droppedNote);
    layout->addWidget(m_view);
    setWidget(content);
    connect(&log, &SessionLog::linesDropped, this, &LogPanel::showDroppedNote);
}

void LogPanel::showDroppedNote()
{
    m_droppedNote->setText(m_log.droppedNote());
    m_droppedNote->setVisible(m_log.droppedCount() > 0);
}
