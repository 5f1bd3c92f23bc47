// The window's panels docked around the canvas, the room each takes, and
// the layout kept between runs.
#include "debugger_window.h"

#include "canvas.h"
#include "log_panel.h"
#include "window_commands.h"
#include "window_layout.h"

#include <QAction>
#include <QDockWidget>
#include <QFontDatabase>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopedValueRollback>

#include <algorithm>

void DebuggerWindow::createTracePanel()
{
    auto* panel = new QDockWidget(QStringLiteral("Protocol trace"), this);
    nameControl(panel, "TracePanel");
    panel->setAccessibleName(QStringLiteral("Protocol trace"));
    traceView = new QPlainTextEdit(panel);
    nameControl(traceView, "TraceView");
    traceView->setAccessibleName(QStringLiteral("Protocol trace"));
    traceView->setReadOnly(true);
    traceView->setUndoRedoEnabled(false);
    traceView->setLineWrapMode(QPlainTextEdit::NoWrap);
    traceView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The latest lines of a long run; the file given with --trace has all.
    traceView->setMaximumBlockCount(5000);
    traceView->setMinimumHeight(6 * traceView->fontMetrics().lineSpacing());
    panel->setWidget(traceView);
    addPanel(panel, Qt::BottomDockWidgetArea);
    // The trace stands apart, after the panels of the program and its data.
    m_commands->viewMenu()->removeAction(panel->toggleViewAction());
    m_commands->viewMenu()->addAction(panel->toggleViewAction());
}

// The log stands apart with the trace, before it: the records of the session.
void DebuggerWindow::createLogPanel()
{
    auto* panel = new LogPanel(m_log, this);
    addPanel(panel, Qt::BottomDockWidgetArea);
    m_commands->viewMenu()->removeAction(panel->toggleViewAction());
    m_commands->viewMenu()->addAction(panel->toggleViewAction());
}

void DebuggerWindow::appendTraceLine(const QString& line)
{
    traceView->appendPlainText(line);
}

void DebuggerWindow::addPanel(QDockWidget* panel, Qt::DockWidgetArea area, QAction* toggle,
                              std::function<void(bool open)> opened)
{
    Q_ASSERT(!panel->objectName().isEmpty());
    panel->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                       QDockWidget::DockWidgetClosable);
    addDockWidget(area, panel);
    panel->hide();
    m_commands->viewMenu()->insertAction(m_panelsEnd, toggle ? toggle
                                                             : panel->toggleViewAction());
    m_panels.push_back({panel, std::move(opened)});
    // Shown or hidden by its own toggle or close button, or with the window.
    connect(panel->toggleViewAction(), &QAction::triggered, this, &DebuggerWindow::notePanels);
    connect(panel, &QDockWidget::visibilityChanged, this, &DebuggerWindow::notePanels);
    // A panel added after the layout was put back takes its kept place.
    if (m_layoutStore) {
        const QScopedValueRollback restoring(m_restoring, true);
        restoreDockWidget(panel);
        notePanels();
    }
}

void DebuggerWindow::notePanels()
{
    for (Panel& panel : m_panels) {
        const bool open = !panel.dock->isHidden();
        if (open == panel.open)
            continue;
        panel.open = open;
        if (panel.opened)
            panel.opened(open);
        if (open && !m_restoring)
            giveRoom(panel.dock);
    }
}

// The window grows by the room the opened panel takes from the canvas,
// as far as the screen's free area allows; beyond that the canvas scrolls.
// A panel that floats, or is tabbed with an open one, takes no room.
void DebuggerWindow::giveRoom(QDockWidget* panel)
{
    if (panel->isFloating() || isMaximized() || isFullScreen())
        return;
    // The panels as they now stand, the canvas's part with them.
    layout()->invalidate();
    layout()->activate();
    const QSize canvas(Canvas::kDefaultWidth, Canvas::kDefaultHeight);
    const QSize lack = (canvas - centralWidget()->size()).expandedTo(QSize(0, 0));
    if (lack.width() == 0 && lack.height() == 0)
        return;
    // The window manager's frame, where the window has none yet: a title bar
    // and borders of this size.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(8, 40);
    QSize grown = size() + lack;
    QPoint place = pos();
    if (const QRect screenArea = availableArea ? availableArea() : QRect(); !screenArea.isEmpty()) {
        grown = grown.boundedTo(screenArea.size() - frame).expandedTo(size());
        // Moved in as far as the grown window must be to stay on the screen.
        const int right = screenArea.right() + 1 - grown.width() - frame.width();
        const int bottom = screenArea.bottom() + 1 - grown.height() - frame.height();
        place.setX(std::clamp(place.x(), screenArea.left(), std::max(screenArea.left(), right)));
        place.setY(std::clamp(place.y(), screenArea.top(), std::max(screenArea.top(), bottom)));
    }
    if (place != pos())
        move(place);
    resize(grown);
}

void DebuggerWindow::keepLayoutIn(QSettings& settings, bool resetLayout)
{
    m_layoutStore = std::make_unique<WindowLayoutStore>(settings);
    if (resetLayout) {
        m_layoutStore->forgetLayout();
    } else {
        const QScopedValueRollback restoring(m_restoring, true);
        m_layoutStore->restore(*this);
        notePanels();
    }
    m_recentModules = m_layoutStore->recentModules();
    m_commands->showRecentModules(m_recentModules);
}

void DebuggerWindow::saveLayout()
{
    if (m_layoutStore)
        m_layoutStore->save(*this);
}

