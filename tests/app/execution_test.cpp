// Run, break, reset application and single step on the virtual clock
// against the in-process board, which executes the demo's code and stops at
// its breakpoints.
#include "session_probe.h"
#include "connected_window.h"

#include "bytes_matcher.h"
#include "row_name.h"

#include <string_view>
#include <QTest>

#include <ostream>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;

// Lines 39 to 50 of the demo hold the module body, E000 to E030; its
// procedures (lines 22 to 36) lie above it in memory but before it in the
// source. The step tests keep only the body's addresses, so that lines and
// addresses ascend together.
class ExecutionTest : public ConnectedWindow
{
protected:
    void keepOnlyBodyAddresses()
    {
        for (int row = 1; row < 39; ++row)
            form->sourceGrid().setCell(1, row, {});
    }
    void expectRunningState()
    {
        EXPECT_FALSE(form->runButton->isEnabled());
        EXPECT_FALSE(form->stepButton->isEnabled());
        EXPECT_TRUE(form->breakButton->isEnabled());
        EXPECT_FALSE(form->resetButton->isEnabled());
        EXPECT_FALSE(form->loadButton->isEnabled());
        EXPECT_FALSE(form->sourceView->isEnabled());
    }
    void expectStoppedState()
    {
        EXPECT_TRUE(form->runButton->isEnabled());
        EXPECT_TRUE(form->stepButton->isEnabled());
        EXPECT_FALSE(form->breakButton->isEnabled());
        EXPECT_TRUE(form->resetButton->isEnabled());
        EXPECT_TRUE(form->loadButton->isEnabled());
        EXPECT_TRUE(form->sourceView->isEnabled());
    }
    // A user breakpoint on `row`, with its word reported.
    void userBreakpoint(int row)
    {
        doubleClickRow(row);
        idle(300);
        ASSERT_TRUE(anyWordReported(form->session()));
        takeWrites();
    }
    void step() { form->stepButton->click(); }
};

const Bytes kRegisterRequest = {'V', 'R'};
const Bytes kMemoryRequest = {'V', 'M', 0x00, 0xE0, 0x00};

TEST_F(ExecutionTest, RunSelectsTheIpsLineSendsSAndShowsTheRunningState)
{
    form->sourceGrid().selectRow(5);
    form->runButton->click();
    EXPECT_EQ(selectedRow(), 39) << "the line of E000";
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x53})));
    EXPECT_EQ(form->stopReasonLabel->text(), "?");
    expectRunningState();
    EXPECT_TRUE(board.running());
}

TEST_F(ExecutionTest, BreakAndResetSendOneByteAndChangeNoControl)
{
    form->runButton->click();
    takeWrites();
    form->breakButton->click();
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x1B})));
    expectRunningState();

    idle(800); // the stop: reason, PSW, registers and memory
    EXPECT_EQ(form->stopReasonLabel->text(), "User break");
    expectStoppedState();
    takeWrites();

    form->resetButton->click();
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x52})));
    expectStoppedState();
    idle(200);
    EXPECT_EQ(form->stopReasonLabel->text(), "Reset");
    EXPECT_EQ(form->ipEdit->text(), "0E000");
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{'A', 0x00, 0xE0, 0x00})));
    EXPECT_EQ(board.ip(), 0xE000u);
}

TEST_F(ExecutionTest, StepFromAPlainLineToTheNext)
{
    keepOnlyBodyAddresses();
    step();
    EXPECT_TRUE(form->session().stepping());
    EXPECT_EQ(form->session().steps().stopAddress(), 0xE004);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x04})))
        << "the run waits for the breakpoint's word";
    idleUntilRunSent();
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x53})));
    expectRunningState();

    idle(800);
    EXPECT_FALSE(form->session().stepping());
    EXPECT_EQ(form->session().steps().stopAddress(), 0);
    EXPECT_EQ(form->ipEdit->text(), "E004");
    EXPECT_EQ(form->stopReasonLabel->text(), "Breakpoint");
    EXPECT_EQ(selectedRow(), 40);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{'P'}),
                                          BytesAre(Bytes{0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6}),
                                          BytesAre(kRegisterRequest), BytesAre(kMemoryRequest)));
    EXPECT_EQ(mark(40), "");
    EXPECT_TRUE(board.breakpoints().empty());
    expectStoppedState();
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();

    // And on: line 41, then 42.
    step();
    idle(800);
    EXPECT_EQ(selectedRow(), 41);
    step();
    idle(800);
    EXPECT_EQ(selectedRow(), 42);
    EXPECT_EQ(form->ipEdit->text(), "E00E");
}

// The board executes the demo: a breakpoint in NextPattern is hit when the
// code calls it, a step goes to the next line as the code runs there (R1
// doubled), and a step in Delay's loop runs the loop out to its RET.
TEST_F(ExecutionTest, StepsFollowTheCodeIntoTheProcedures)
{
    userBreakpoint(30); // NextPattern: MOV R1,0F602h at E03C
    form->runButton->click();
    idle(800);
    EXPECT_EQ(form->stopReasonLabel->text(), "Breakpoint");
    EXPECT_EQ(form->ipEdit->text(), "E03C");
    EXPECT_EQ(selectedRow(), 30);
    EXPECT_EQ(form->registerGrid->item(0, 1)->text(), "0001") << "R1";

    step();
    idle(800);
    EXPECT_EQ(form->ipEdit->text(), "E046");
    EXPECT_EQ(selectedRow(), 31);
    EXPECT_EQ(form->registerGrid->item(0, 1)->text(), "0002") << "R1 doubled";

    userBreakpoint(23); // Delay: SUB R8,#1 at E036
    form->runButton->click();
    idle(800);
    EXPECT_EQ(form->ipEdit->text(), "E036");
    EXPECT_EQ(form->registerGrid->item(1, 0)->text(), "0040") << "R8";
    // The line jumps back: the step stops where the jump goes, once round
    // the loop, instead of running the loop out.
    step();
    idle(1500);
    EXPECT_EQ(form->ipEdit->text(), "E032");
    EXPECT_EQ(selectedRow(), 22);
    EXPECT_EQ(form->registerGrid->item(1, 0)->text(), "003F") << "R8: one pass of the loop";
    EXPECT_EQ(mark(23), "B") << "the breakpoint is set again";
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
}

TEST_F(ExecutionTest, StepOverAUserBreakpointLiftsItAndSetsItAgain)
{
    keepOnlyBodyAddresses();
    userBreakpoint(39);
    step();
    EXPECT_EQ(form->session().steps().liftedRow(), 39);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x45, 0x00, 0xE0, 0x00, 0x5A, 0xA5}),
                                          BytesAre(Bytes{0x42, 0x00, 0xE0, 0x04})));
    idleUntilRunSent();
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x53})));
    idle(1000);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{'P'}),
                                          BytesAre(Bytes{0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6}),
                                          BytesAre(Bytes{0x42, 0x00, 0xE0, 0x00}),
                                          BytesAre(kRegisterRequest), BytesAre(kMemoryRequest)));
    EXPECT_EQ(mark(39), "B");
    EXPECT_EQ(selectedRow(), 40);
    EXPECT_EQ(form->session().steps().liftedRow(), 0);
    EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0xE000}));
    const std::size_t entry = findBreakpoint(form->session().breakpoints(), 0xE000);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(form->session().breakpoints()[entry].SavedWord, 0x5AA5) << "read inside the poller's tick";
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(", ").toStdString();
}

TEST_F(ExecutionTest, StepOntoAUserBreakpointPlantsNothing)
{
    keepOnlyBodyAddresses();
    userBreakpoint(40);
    const std::int64_t before = nowMs();
    step();
    EXPECT_LT(nowMs() - before, 10) << "no wait";
    EXPECT_EQ(form->session().steps().stopAddress(), 0);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x53})));
    idle(800);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{'P'}), BytesAre(kRegisterRequest),
                                          BytesAre(kMemoryRequest)));
    EXPECT_EQ(mark(40), "B");
    EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0xE004}));
}

// The last line with code jumps back: the step stops where it goes, and
// never runs free.
TEST_F(ExecutionTest, StepFromTheLastLineWithCodeStopsWhereItsJumpGoes)
{
    keepOnlyBodyAddresses();
    form->session().setIp(0xE030);
    step();
    idleUntilRunSent();
    EXPECT_THAT(takeWrites(),
                ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x18}), BytesAre(Bytes{0x53})));
    EXPECT_TRUE(form->session().stepping());
    idle(800);
    EXPECT_FALSE(form->session().stepping());
    EXPECT_EQ(form->ipEdit->text(), "E018");
    EXPECT_EQ(form->stopReasonLabel->text(), "Breakpoint");
    EXPECT_TRUE(board.breakpoints().empty());
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(ExecutionTest, MarkOnALaterRowOfTheSameAddressComesBackThere)
{
    keepOnlyBodyAddresses();
    form->sourceGrid().setCell(1, 44, "0E012"); // line 44 shares line 43's address
    userBreakpoint(44);
    form->session().setIp(0xE012);
    step();
    EXPECT_EQ(form->session().steps().liftedRow(), 44);
    EXPECT_EQ(mark(44), "B") << "the person's breakpoint stays marked through the step";
    EXPECT_EQ(form->session().steps().stopAddress(), 0xE018) << "line 45, past both rows of E012";
    idle(1000);
    EXPECT_EQ(mark(44), "B");
    EXPECT_EQ(mark(43), "");
    EXPECT_EQ(form->ipEdit->text(), "E018");
    EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0xE012}));
}

TEST_F(ExecutionTest, LinesWithoutCodeArePassedOver)
{
    keepOnlyBodyAddresses();
    form->session().setIp(0xE012); // line 43; line 44 has no code
    step();
    EXPECT_EQ(form->session().steps().stopAddress(), 0xE018);
    EXPECT_EQ(mark(45), "\u00B7") << "a step's own breakpoint, marked apart from the person's";
}

// A step never runs before the board has answered its set with the word:
// without it, one message, no run, and once the line is in step again the
// temporary breakpoint comes out with the program's own word from the image.
TEST_F(ExecutionTest, BoardThatNeverReportsTheWordGetsNoRun)
{
    keepOnlyBodyAddresses();
    board.config().faults.noBreakReports = true;
    step();
    EXPECT_TRUE(host.messages.isEmpty()) << "the step does not wait in its handler";
    idle(1900);
    EXPECT_TRUE(host.messages.isEmpty()) << "the board has its 2 s";
    idle(200);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].contains("E004")) << host.messages[0].toStdString();
    idle(3500);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x04}),
                                          BytesAre(Bytes{0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6})));
    EXPECT_EQ(board.memory().wordAt(0xE004), 0xE1E6) << "the program's own word again";
    EXPECT_EQ(host.messages.size(), 1);
    EXPECT_FALSE(form->session().stepping());
    EXPECT_TRUE(form->stepButton->isEnabled());
}

TEST_F(ExecutionTest, FullTableSaysSoAndSendsNothing)
{
    keepOnlyBodyAddresses();
    for (std::size_t entry = 1; entry <= kBreakpointCount; ++entry)
        form->session().toggleBreakpointAt(static_cast<std::int32_t>(0xE100 + 2 * entry));
    idle(2000);
    takeWrites();
    // The step would run free without its breakpoint: it says so once and
    // sends nothing.
    step();
    idle(300);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].startsWith("This step needs 1 temporary breakpoints, but only 0"))
        << host.messages[0].toStdString();
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_EQ(form->session().steps().stopAddress(), 0);
    EXPECT_FALSE(form->session().stepping());
    EXPECT_TRUE(form->stepButton->isEnabled());
}

TEST_F(ExecutionTest, LineWithoutCodeStepsToTheNextLineWithCode)
{
    keepOnlyBodyAddresses();
    form->session().setIp(0); // IP unknown: row 1, no code
    step();
    EXPECT_EQ(form->session().steps().liftedRow(), 0);
    EXPECT_EQ(form->session().steps().stopAddress(), 0xE000);
    idle(100);
    EXPECT_THAT(takeWrites(),
                ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x00}), BytesAre(Bytes{0x53})));
}

} // namespace

namespace {

struct KeyCase
{
    const char* name;
    QKeySequence key;
    const char* control;
    std::vector<Bytes> sent;
};

void PrintTo(const KeyCase& row, std::ostream* out)
{
    *out << row.name;
}

class Keys : public ConnectedWindow, public testing::WithParamInterface<KeyCase>
{
protected:
    void press(const QKeySequence& key)
    {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keySequence(form.get(), key);
    }
};

// In the stopped state every key acts as its control; with the control
// disabled the key does nothing.
TEST_P(Keys, ActAsTheirControlOnlyWhileItIsEnabled)
{
    const KeyCase& c = GetParam();
    form->runButton->setEnabled(true);
    form->stepButton->setEnabled(true);
    form->breakButton->setEnabled(true);
    form->sourceView->setEnabled(true);
    form->sourceGrid().selectRow(39);
    host.dialogAnswers.clear();
    if (std::string_view(c.control) == "SpeedButton4") {
        // Break is for a running program.
        form->runButton->click();
        takeWrites();
    }
    press(c.key);
    EXPECT_EQ(takeWrites(), c.sent);

    form->findChild<QWidget*>(QString::fromLatin1(c.control))->setEnabled(false);
    form->sourceGrid().selectRow(40);
    press(c.key);
    EXPECT_TRUE(takeWrites().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, Keys,
    testing::Values(
        KeyCase{"F5Runs", QKeySequence(Qt::Key_F5), "SpeedButton2", {{0x53}}},
        KeyCase{"F10Steps",
                QKeySequence(Qt::Key_F10),
                "SpeedButton3",
                {{0x42, 0x00, 0xE0, 0x04}}}, // line 40, after E000's line; the run follows
                                             // the breakpoint's word
        KeyCase{"PauseBreaks", QKeySequence(Qt::Key_Pause), "SpeedButton4", {{0x1B}}},
        KeyCase{"ShiftF5Breaks", QKeySequence(Qt::SHIFT | Qt::Key_F5), "SpeedButton4", {{0x1B}}},
        KeyCase{"F9TogglesTheSelectedLine",
                QKeySequence(Qt::Key_F9),
                "StringGrid1",
                {{0x42, 0x00, 0xE0, 0x00}}}),
    RowName());

TEST_F(ExecutionTest, CtrlOOpensAModuleAsTheOpenButtonDoes)
{
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    host.dialogAnswers.push_back(std::nullopt);
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_TRUE(host.dialogAnswers.empty()) << "the open dialog was asked";
}

} // namespace
