// The log panel: what the window said and what happened in the session, a
// line each with its time, kept for the session and copyable.
#include "connected_window.h"

#include "log_panel.h"
#include "row_name.h"
#include "session_log.h"

#include <QAction>
#include <QClipboard>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// Line 39 of the demo holds E000, line 46 E01A (a call of Delay) and line
// 47 E020.
constexpr int kRowE000 = 39;
constexpr int kRowE01A = 46;
const QString kLine39 =
    QStringLiteral(" \u2014 line 39: DISWDT; (* Watchdog aus, das Board läuft frei *)");
const QString kLine46 = QStringLiteral(" \u2014 line 46: Delay(DelayLoop);");
const QString kLine47 = QStringLiteral(" \u2014 line 47: IF Counter = Rounds THEN");
// "HH:mm:ss.zzz" and two blanks before each line's text.
constexpr int kTextColumn = 14;

// The log's lines without their times.
QStringList logTexts(const SessionLog& log)
{
    QStringList texts;
    for (int row = 0; row < log.rowCount(); ++row)
        texts << log.lineText(row).mid(kTextColumn);
    return texts;
}

class SessionLogTest : public ConnectedWindow
{
protected:
    SessionLog& log() { return form->sessionLog(); }
    LogPanel* panel() { return form->findChild<LogPanel*>("LogPanel"); }
};

// Connect, a breakpoint, the stop there, a step over the call, a breakpoint
// whose word never comes, a line that goes away: every box's text and every
// event, in the order they came, with the source line of each address.
TEST_F(SessionLogTest, ShowsTheMessagesAndEventsOfASessionInOrder)
{
    doubleClickRow(kRowE01A);
    idle(300);
    form->runButton->click();
    idle(500);
    form->stepButton->click();
    idle(500);
    board.config().faults.noBreakReports = true;
    doubleClickRow(kRowE000);
    idle(2200);
    ASSERT_EQ(host.messages.size(), 1);
    idle(3100);
    board.hangUp();
    idle(200);
    ASSERT_EQ(host.messages.size(), 2);

    const QString hexFile = QString::fromStdString(sourcePath("examples/demo/demo.hex"));
    EXPECT_EQ(logTexts(log()),
              (QStringList{
                  "Message: Reset Target to activate the bootstraploader!",
                  "Download done: the loaders and the 9 lines of " + hexFile + " on COM1",
                  "Connected: the program is on the board and waits for run or step",
                  "Breakpoint set at E01A, the program's word there F8E6" + kLine46,
                  "Stopped: Breakpoint at E01A" + kLine46,
                  // The step lifts the breakpoint on its line for its run, and
                  // stops at the next line on one of its own.
                  "Breakpoint cleared at E01A" + kLine46,
                  "The step's breakpoint set at E020, the program's word there F2F2" + kLine47,
                  "Stopped: Breakpoint at E020" + kLine47,
                  "The step's breakpoint cleared at E020" + kLine47,
                  "The step ended at E020" + kLine47,
                  "Breakpoint set at E01A, the program's word there F8E6" + kLine46,
                  "Out of step: an answer did not come within 2 s",
                  "Message: " + host.messages[0],
                  "The saved word of the breakpoint at E000 was given up" + kLine39,
                  "In step again: the line was quiet for 3 s",
                  "Line lost on COM1",
                  "Not connected",
                  "Message: The connection on COM1 was lost.",
              }));
    EXPECT_EQ(host.messages[1], "The connection on COM1 was lost.")
        << "the boxes themselves stay as they are";
}

// A box with choices is logged with them, and the answer after it closed.
TEST_F(SessionLogTest, KeepsAQuestionWithTheAnswerGiven)
{
    // Line 48 runs only once the counter has gone round.
    doubleClickRow(48);
    idle(300);
    form->runButton->click();
    idle(50);
    host.answers = {0};
    form->exitDebugger();
    idle(300);
    EXPECT_FALSE(host.terminated) << "it breaks first";
    const QStringList texts = logTexts(log());
    const auto question = std::find_if(texts.begin(), texts.end(), [](const QString& text) {
        return text.startsWith("Question: The program runs with breakpoints planted");
    });
    ASSERT_NE(question, texts.end()) << texts.join('\n').toStdString();
    EXPECT_TRUE(question->endsWith(" [Break first | Exit anyway]")) << question->toStdString();
    ASSERT_NE(question + 1, texts.end());
    EXPECT_EQ(question[1], "Answered: Break first");
    ASSERT_NE(question + 2, texts.end());
    EXPECT_TRUE(question[2].startsWith("Stopped: User break at ")) << question[2].toStdString();
}

// The panel is docked below the canvas from the View menu; its lines are
// selectable, Ctrl+C and Copy take the selected ones, Copy all the log.
TEST_F(SessionLogTest, ThePanelCopiesTheSelectedLinesAndTheWholeLog)
{
    LogPanel* logPanel = panel();
    ASSERT_NE(logPanel, nullptr);
    EXPECT_EQ(logPanel->accessibleName(), "Log");
    EXPECT_TRUE(logPanel->isHidden());
    QAction* entry = logPanel->toggleViewAction();
    EXPECT_TRUE(form->findChild<QMenu*>("ViewMenu")->actions().contains(entry));
    EXPECT_EQ(entry->text(), "Log");
    entry->trigger();
    EXPECT_FALSE(logPanel->isHidden());
    EXPECT_EQ(form->dockWidgetArea(logPanel), Qt::BottomDockWidgetArea);

    LogView* view = logPanel->view();
    ASSERT_EQ(view->model()->rowCount(), log().rowCount());
    ASSERT_GE(log().rowCount(), 3);
    QStringList menu;
    for (const QAction* action : view->actions())
        menu << action->text();
    EXPECT_EQ(view->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(menu, (QStringList{"Copy", "Copy all"}));

    QClipboard* clipboard = QGuiApplication::clipboard();
    view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::Select);
    view->selectionModel()->select(view->model()->index(0, 0), QItemSelectionModel::Select);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), log().lineText(0) + "\n" + log().lineText(2));
    EXPECT_TRUE(clipboard->text().endsWith(
        "  Connected: the program is on the board and waits for run or step"));

    clipboard->clear();
    view->copyAction()->trigger();
    EXPECT_EQ(clipboard->text(), log().lineText(0) + "\n" + log().lineText(2));
    view->copyAllAction()->trigger();
    EXPECT_EQ(clipboard->text(), log().text());
    EXPECT_EQ(clipboard->text().count('\n') + 1, log().rowCount());
}

// Each line's time is the time of day it came, on the host's clock; a text
// of several lines keeps them, under its first.
TEST(SessionLog, EachLineHasItsTime)
{
    std::int64_t nowMs = 5000;
    SessionLog log([&nowMs] { return nowMs; });
    nowMs += 1234;
    log.addMessage(QStringLiteral("Keys\n\nF9\tRun"));
    const QString time = log.startTime().addMSecs(1234).toString("HH:mm:ss.zzz");
    EXPECT_EQ(log.lineText(0), time + "  Message: Keys\n" + QString(kTextColumn, ' ') + "\n" +
                                   QString(kTextColumn, ' ') + "F9\tRun");
    log.addAnswer({QStringLiteral("Break first")}, -1);
    EXPECT_EQ(log.lineText(1).mid(kTextColumn), "Answered: the box was closed without a choice");
}

// A long session keeps its last 10,000 lines; the panel says how many went.
TEST(SessionLog, KeepsTheLastLinesAndSaysHowManyWereDropped)
{
    std::int64_t nowMs = 0;
    SessionLog log([&nowMs] { return nowMs; });
    LogPanel panel(log, nullptr);
    auto* note = panel.findChild<QLabel*>("LogDroppedNote");
    ASSERT_NE(note, nullptr);
    for (int i = 0; i < SessionLog::kMaxLines; ++i)
        log.addEvent(QStringLiteral("event %1").arg(i));
    EXPECT_EQ(log.droppedCount(), 0);
    EXPECT_TRUE(note->isHidden());
    EXPECT_FALSE(log.text().startsWith("The oldest"));

    for (int i = SessionLog::kMaxLines; i < SessionLog::kMaxLines + 3; ++i)
        log.addEvent(QStringLiteral("event %1").arg(i));
    EXPECT_EQ(log.rowCount(), SessionLog::kMaxLines);
    EXPECT_EQ(panel.view()->model()->rowCount(), SessionLog::kMaxLines);
    EXPECT_EQ(log.lineText(0).mid(kTextColumn), "event 3");
    EXPECT_EQ(log.lineText(log.rowCount() - 1).mid(kTextColumn), "event 10002");
    EXPECT_EQ(log.droppedCount(), 3);
    const QString dropped = "The oldest 3 lines were dropped; the log keeps the last 10000.";
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), dropped);
    EXPECT_TRUE(log.text().startsWith(dropped + "\n"));
}

// Scrolled to the end, the panel follows the newest line; scrolled back by
// the person, it stays there.
TEST(SessionLog, ThePanelFollowsTheNewestLineUnlessScrolledBack)
{
    std::int64_t nowMs = 0;
    SessionLog log([&nowMs] { return nowMs; });
    LogPanel panel(log, nullptr);
    for (int i = 0; i < 40; ++i)
        log.addEvent(QStringLiteral("event %1").arg(i));
    panel.resize(400, 150);
    panel.show();
    QApplication::processEvents();
    QScrollBar* bar = panel.view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "opened at the newest line";
    log.addMessage(QStringLiteral("two\nlines"));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    log.addEvent(QStringLiteral("one more"));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(bar->maximum());
    log.addEvent(QStringLiteral("and one more"));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// An event that names an address gets the source line that holds it.
struct SourceLineCase
{
    std::string name;
    std::string event;
    QString shown;
};

class EventSourceLine : public testing::TestWithParam<SourceLineCase>, protected BoardWindow
{
};

TEST_P(EventSourceLine, IsAddedWhereTheEventNamesAnAddress)
{
    host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
    form->openModule();
    const SourceLineCase& c = GetParam();
    EXPECT_EQ(eventWithSourceLine(c.event, form->sourceGrid()), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventSourceLine,
    testing::Values(
        SourceLineCase{"AStop", "Stopped: Breakpoint at E000",
                       "Stopped: Breakpoint at E000" + kLine39},
        SourceLineCase{"InsideALine", "The step ended at E01C", "The step ended at E01C" + kLine46},
        SourceLineCase{"ABreakpointsWord", "Breakpoint set at E01A, the program's word there F8E6",
                       "Breakpoint set at E01A, the program's word there F8E6" + kLine46},
        SourceLineCase{"NoAddress", "Out of step: an answer did not come within 2 s",
                       "Out of step: an answer did not come within 2 s"},
        SourceLineCase{"AnEmptyAddress", "Reset: the program starts again at ",
                       "Reset: the program starts again at "},
        SourceLineCase{"BelowTheModule", "Stopped: User break at 100",
                       "Stopped: User break at 100"}),
    RowName());

} // namespace
