// The real host's pause for paint requests during a download: clicks and
// keys never reach a widget, Esc is reported once, everything else of the
// message loop goes on, and afterwards input flows as usual. Its poll timer
// never fires before its interval has passed.
#include "qt_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The pair is posted, not sent, so it waits in the queue until a message loop runs. That lets
// RepaintPending or processEvents be the first to meet it. The queue owns the events and deletes
// them.
void postClick(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            widget,
            new QMouseEvent(type, at, global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
}

void postKey(QWidget* widget, Qt::Key key)
{
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// The button is shown and focused before a test posts anything, so a dropped key is lost to the
// host's filter and not to a missing focus.
class QtHostRepaint : public testing::Test
{
protected:
    void SetUp() override
    {
        button.resize(120, 40);
        button.show();
        QApplication::processEvents();
        button.setFocus();
        QObject::connect(&button, &QPushButton::clicked, [this] { ++clicks; });
    }

    QtHost host;
    QPushButton button{QStringLiteral("Disconnect")};
    int clicks = 0;
};

TEST_F(QtHostRepaint, DropsClicksAndKeysAndReportsEscOnce)
{
    bool timerRan = false;
    // A zero timer fires on the next pass of the loop, which proves that RepaintPending runs the
    // loop while it withholds input.
    QTimer::singleShot(0, [&] { timerRan = true; });
    postClick(&button);
    postKey(&button, Qt::Key_Space);
    postKey(&button, Qt::Key_Escape);

    EXPECT_TRUE(host.RepaintPending());
    EXPECT_EQ(clicks, 0) << "neither the click nor the space bar pressed the button";
    EXPECT_TRUE(timerRan) << "the message loop itself goes on";
    EXPECT_FALSE(host.RepaintPending()) << "one press, one report";

    postKey(&button, Qt::Key_A);
    EXPECT_FALSE(host.RepaintPending()) << "only Esc stops";
}

TEST_F(QtHostRepaint, InputFlowsAgainAfterwards)
{
    // Both clicks are posted alike. The first is swallowed inside RepaintPending and must not be
    // kept for later, so the count ends at 1, not 2.
    postClick(&button);
    EXPECT_FALSE(host.RepaintPending());

    postClick(&button);
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

// The poller starts the timer again at the end of every tick: the next one
// may come late on a busy machine, but never early, or two ticks that read
// something would come closer than their pause and interval.
TEST(QtHostPollTimer, NextTickComesNoSoonerThanItsInterval)
{
    QtHost host;
    const std::unique_ptr<PollTimer> timer = host.CreateTimer();
    constexpr int kIntervalMs = 100;
    timer->setInterval(kIntervalMs);
    QElapsedTimer sinceStart;
    std::vector<qint64> waited;
    timer->onTimer = [&] {
        waited.push_back(sinceStart.nsecsElapsed());
        timer->setEnabled(false);
        sinceStart.start();
        timer->setEnabled(true);
    };
    sinceStart.start();
    timer->setEnabled(true);
    QElapsedTimer overall;
    overall.start();
    while (waited.size() < 6 && overall.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timer->setEnabled(false);

    ASSERT_EQ(waited.size(), 6u);
    for (const qint64 nanoseconds : waited)
        EXPECT_GE(nanoseconds, qint64{kIntervalMs} * 1000000);
}

} // namespace
