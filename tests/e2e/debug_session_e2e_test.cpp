// A debugging session in real time: the window with the real serial driver
// and Qt's event loop against tarvik-board over a pseudo terminal. Stops
// typed on the board's console, breakpoints, steps over a user breakpoint
// (whose saved word is read by a poller tick that runs inside the step's
// wait, itself inside a tick), and a line that goes away. Generous
// deadlines; only outcomes and bounds are asserted.
#include "session_probe.h"
#include "demo_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace e2e;

class DebugSessionEndToEnd : public DemoWindow
{
protected:
    void SetUp() override
    {
        DemoWindow::SetUp();
        form.connectButton->click();
        ASSERT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
        host.messages.clear();
    }

    bool stopped()
    {
        return form.session().state() == SessionState::Stopped && !form.session().sequenceUnderWay();
    }
    QString memoLine(int line) const { return form.memoryView->toPlainText().split('\n').value(line); }
    // Reads the memory at `address` through the window, as a person would:
    // the first line of the memory view.
    QString memoryAt(const QString& address)
    {
        form.memoryStartEdit->setText(address);
        form.loadButton->click();
        EXPECT_TRUE(runUntil([this] { return stopped(); }));
        return memoLine(0);
    }
    QString memoryAtE000() { return memoryAt("E000"); }
    // The board's own memory, from its console: the traps stand there.
    std::string boardMemoryAtE000()
    {
        board.command("mem E000 8");
        return board.lineWith("00E000h:");
    }
};

TEST_F(DebugSessionEndToEnd, StopTypedOnTheBoardIsShownWhole)
{
    board.command("stop I");
    ASSERT_TRUE(runUntil([this] {
        return form.stopReasonLabel->text() == "Breakpoint" && stopped() && memoLine(0).startsWith("00E000") &&
               !memoLine(0).contains("xx");
    })) << form.stopReasonLabel->text().toStdString();
    EXPECT_EQ(form.ipEdit->text(), "E000");
    EXPECT_EQ(form.sourceGrid().selectedRow(), 39) << "the line of main at E000";
    EXPECT_EQ(form.pswEdit->text(), "- - - - - - - - - ");
    EXPECT_EQ(form.interruptLevelEdit->text(), "0");
    EXPECT_EQ(form.registerGrid->item(0, 0)->text(), "0000");
    EXPECT_EQ(memoLine(0), "00E000: A5 5A A5 A5 E6 E1 FF 00");
    EXPECT_TRUE(form.runButton->isEnabled());
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
}

TEST_F(DebugSessionEndToEnd, StepsOverAUserBreakpointWhichStaysInPlace)
{
    // The module body's lines only, so that lines and addresses ascend.
    for (int row = 1; row < 39; ++row)
        form.sourceGrid().setCell(1, row, {});
    form.sourceGrid().selectRow(39);
    form.toggleBreakpoint();
    ASSERT_TRUE(runUntil([this] { return anyWordReported(form.session()); }));
    EXPECT_THAT(boardMemoryAtE000(), testing::HasSubstr("00E000h: 9B 10 A5 A5 E6 E1 FF 00"))
        << "the board's trap";
    EXPECT_EQ(memoryAtE000(), "00E000: A5 5A A5 A5 E6 E1 FF 00") << "the program's own bytes shown";

    for (const int row : {40, 41, 42, 43}) {
        form.stepButton->click();
        ASSERT_TRUE(runUntil([this] { return !form.session().stepping() && stopped(); })) << "row " << row;
        EXPECT_EQ(form.sourceGrid().selectedRow(), row);
        EXPECT_EQ(form.stopReasonLabel->text(), "Breakpoint");
    }
    EXPECT_EQ(form.sourceGrid().cell(0, 39), "B");
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();

    // The user's breakpoint is the only change to the image, and clearing
    // it gives the image back.
    EXPECT_THAT(boardMemoryAtE000(), testing::HasSubstr("00E000h: 9B 10 A5 A5 E6 E1 FF 00"));
    form.sourceGrid().selectRow(39);
    form.toggleBreakpoint();
    EXPECT_EQ(memoryAtE000(), "00E000: A5 5A A5 A5 E6 E1 FF 00");
    EXPECT_THAT(boardMemoryAtE000(), testing::HasSubstr("00E000h: A5 5A A5 A5 E6 E1 FF 00"));
    form.memoryStartEdit->setText("E010");
    form.loadButton->click();
    ASSERT_TRUE(runUntil([this] { return stopped() && memoLine(0).startsWith("00E010"); }));
    EXPECT_EQ(memoLine(0), "00E010: 00 F6 E0 11 F6 F1 02 F6") << "as the listing has it";
}

// A person holds F10 down over a breakpoint: the key repeats every 30 ms,
// faster than a step ends. Repeats that come while a step is under way are
// dropped, so no step runs inside another; what is left on the board
// afterwards is the image and the grid's one breakpoint.
TEST_F(DebugSessionEndToEnd, AHeldF10LeavesOnlyTheGridsBreakpointsOnTheBoard)
{
    for (int row = 1; row < 39; ++row)
        form.sourceGrid().setCell(1, row, {});
    form.sourceGrid().selectRow(40);
    form.toggleBreakpoint();
    ASSERT_TRUE(runUntil([this] { return anyWordReported(form.session()); }));
    const QString before = memoryAtE000();
    const QString beforeHigh = memoryAt("E020");
    ASSERT_TRUE(beforeHigh.startsWith("00E020"));

    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTimer held;
    QObject::connect(&held, &QTimer::timeout, &form,
                     [this] { QTest::keyClick(&form, Qt::Key_F10); });
    held.start(30);
    QEventLoop holding;
    QTimer::singleShot(1500, &holding, &QEventLoop::quit);
    holding.exec();
    held.stop();
    if (form.breakButton->isEnabled())
        form.breakButton->click();
    ASSERT_TRUE(runUntil([this] { return !form.session().stepping() && stopped(); }));

    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
    for (int row = 1; row < form.sourceGrid().RowCount(); ++row)
        EXPECT_EQ(form.sourceGrid().cell(0, row), row == 40 ? "B" : "") << "row " << row;
    EXPECT_EQ(memoryAtE000(), before);
    EXPECT_EQ(memoryAt("E020"), beforeHigh);
}

// Run to a line past a breakpoint of the person's: the program stops at
// that breakpoint first, and the temporary one is gone from the board.
TEST_F(DebugSessionEndToEnd, RunToALineLeavesOnlyTheUsersBreakpoints)
{
    for (int row = 1; row < 39; ++row)
        form.sourceGrid().setCell(1, row, {});
    form.sourceGrid().selectRow(41);
    form.toggleBreakpoint();
    ASSERT_TRUE(runUntil([this] { return anyWordReported(form.session()); }));
    const QString before = memoryAtE000();

    form.sourceGrid().selectRow(43);
    form.runToLine();
    ASSERT_TRUE(runUntil([this] { return !form.session().stepping() && stopped(); }));
    EXPECT_EQ(form.stopReasonLabel->text(), "Breakpoint");
    EXPECT_EQ(form.ipEdit->text(), "E008");
    EXPECT_EQ(form.sourceGrid().cell(0, 41), "B");
    EXPECT_EQ(form.sourceGrid().cell(0, 43), "");
    EXPECT_EQ(memoryAtE000(), before);
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
}

TEST_F(DebugSessionEndToEnd, RunBreakAndResetFollowTheBoard)
{
    form.runButton->click();
    EXPECT_EQ(form.stopReasonLabel->text(), "?");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    form.breakButton->click();
    ASSERT_TRUE(runUntil([this] { return form.stopReasonLabel->text() == "User break" && stopped(); }));
    EXPECT_NE(form.registerGrid->item(0, 1)->text(), "0000") << "R1: the program's pattern";

    form.resetButton->click();
    ASSERT_TRUE(runUntil([this] { return form.stopReasonLabel->text() == "Reset"; }));
    EXPECT_EQ(form.ipEdit->text(), "0E000");
}

TEST_F(DebugSessionEndToEnd, LineThatGoesAwayIsReportedOnceAndTheProcessIdles)
{
    board.command("hangup");
    ASSERT_TRUE(runUntil([this] { return !host.messages.isEmpty(); }));
    EXPECT_EQ(host.messages,
              QStringList{"The connection on " + QString::fromStdString(device) + " was lost."});
    EXPECT_EQ(form.panelText(kConnectionPanel), "not connected");
    EXPECT_FALSE(link.TargetOpen);
    EXPECT_FALSE(serialPort.isOpen()) << "the port is released";
    EXPECT_FALSE(form.pollTimer->isEnabled());

    // Nothing polls a dead line: two seconds of the event loop show no
    // further message and leave the poller off. (What they cost is
    // session_bench's to tell.)
    QEventLoop idle;
    QTimer::singleShot(2000, &idle, &QEventLoop::quit);
    idle.exec();
    EXPECT_EQ(host.messages.size(), 1);
    EXPECT_FALSE(form.pollTimer->isEnabled());
}

} // namespace
