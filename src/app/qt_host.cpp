#include "qt_host.h"

#include "precise_pause.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmapCache>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>
#include <sys/prctl.h>

namespace {

class QtPollTimer final : public PollTimer
{
public:
    QtPollTimer()
    {
        m_timer.setObjectName(QStringLiteral("Timer1"));
        // A coarse timer may fire up to 5 % early: the next tick comes no
        // sooner than one interval after the timer was started again.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (onTimer)
                onTimer();
        });
    }
    void setEnabled(bool enabled) override
    {
        if (enabled)
            m_timer.start();
        else
            m_timer.stop();
    }
    bool isEnabled() const override { return m_timer.isActive(); }
    void setInterval(int ms) override { m_timer.setInterval(ms); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
};

} // namespace

QtHost::QtHost()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void QtHost::Sleep(int ms)
{
    // The download pauses 1 ms after each of thousands of image lines.
    static PrecisePause pause;
    pause.pause(std::chrono::milliseconds(ms));
}

namespace {

// Drops every click, key and gesture on its way to a widget, noting an Esc
// press. Input excluded from processing would only wait in the queue (and
// run its handlers after the download); dropping it lets Esc be seen.
class InputRefusal final : public QObject
{
public:
    InputRefusal() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputRefusal() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputRefusal(const InputRefusal&) = delete;
    InputRefusal& operator=(const InputRefusal&) = delete;

    bool escapePressed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A message box opened meanwhile takes its own input; the window
        // beneath it gets none while it is up.
        if (QApplication::activeModalWidget())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            escapePressed |= static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

bool QtHost::RepaintPending()
{
    // Paint requests, timers and sockets are handled as usual; a close
    // request meets the window's own busy check.
    InputRefusal refusal;
    QApplication::processEvents();
    return refusal.escapePressed;
}

void QtHost::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

int QtHost::Ask(const QString& text, const QStringList& choices)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                    QMessageBox::NoButton, QApplication::activeWindow());
    std::vector<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons.push_back(box.addButton(choice, buttons.empty() ? QMessageBox::AcceptRole
                                                                : QMessageBox::RejectRole));
    box.exec();
    const auto pressed = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return pressed == buttons.end() ? -1 : static_cast<int>(pressed - buttons.begin());
}

void showMessageClosedAfter(const QString& text, int ms)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    QTimer::singleShot(ms, &box, [&box] {
        if (QAbstractButton* ok = box.button(QMessageBox::Ok))
            ok->click();
    });
    box.exec();
}

std::optional<QString> QtHost::ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent)
{
    QFileDialog fileDialog(parent);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog.setFileMode(QFileDialog::ExistingFile);
    fileDialog.setNameFilter(qtFileFilter(dialog.Filter));
    QString suffix = dialog.DefaultExt;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    fileDialog.setDefaultSuffix(suffix);
    if (!dialog.FileName.isEmpty())
        fileDialog.selectFile(dialog.FileName);
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return std::nullopt;
    dialog.FileName = fileDialog.selectedFiles().constFirst();
    return dialog.FileName;
}

void QtHost::Terminate()
{
    m_ending = true;
    QApplication::quit();
}

std::unique_ptr<PollTimer> QtHost::CreateTimer()
{
    return std::make_unique<QtPollTimer>();
}

void boundPixmapCache()
{
    QPixmapCache::setCacheLimit(kPixmapCacheKb);
}

QString qtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    return entries.join(QStringLiteral(";;"));
}
