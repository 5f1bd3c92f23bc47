// The real host's pause for paint requests during a download: clicks and
// keys never reach a widget, Esc is reported once, everything else of the
// message loop goes on, and afterwards input flows as usual.
#include "qt_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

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

} // namespace
