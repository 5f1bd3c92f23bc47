#pragma once

#include <QDockWidget>
#include <QListView>

class QAction;
class QLabel;
class SessionLog;

// The log's lines, selectable; Copy (Ctrl+C, and in the context menu)
// takes the selected lines, Copy all the whole log.
class LogView final : public QListView
{
    Q_OBJECT
public:
    LogView(SessionLog& log, QWidget* parent);

    void copySelection();
    void copyAll();

    QAction* copyAction() const { return m_copy; }
    QAction* copyAllAction() const { return m_copyAll; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SessionLog& m_log;
    QAction* m_copy;
    QAction* m_copyAll;
    bool m_following = true;
};

// The log panel, docked below the canvas: the session's log, and above it,
// once the oldest lines were dropped, how many.
class LogPanel final : public QDockWidget
{
    Q_OBJECT
public:
    LogPanel(SessionLog& log, QWidget* parent);

    LogView* view() const { return m_view; }

private:
    void showDroppedNote();

    SessionLog& m_log;
    QLabel* m_droppedNote;
    LogView* m_view;
};
