// The monitor session under a person's haste, on the virtual clock against
// the in-process board: input while a step is under way, readings asked for
// twice, answers that never come, and the picture after a fresh start.
#include "session_probe.h"
#include "connected_window.h"

#include "bytes_matcher.h"
#include "row_name.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>

#include <functional>
#include <ostream>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;

const Bytes kRegisterRequest = {'V', 'R'};
const Bytes kMemoryRequest = {'V', 'M', 0x00, 0xE0, 0x00};
const Bytes kRun = {0x53};
const Bytes kSetAtE004 = {0x42, 0x00, 0xE0, 0x04};

class SessionTest : public ConnectedWindow
{
protected:
    // Lines 39 to 50 of the demo hold the module body, E000 to E030; only
    // their addresses are kept, so that lines and addresses ascend together.
    void keepOnlyBodyAddresses()
    {
        for (int row = 1; row < 39; ++row)
            form->sourceGrid().setCell(1, row, {});
    }
    // A stop the board reports, and the four ticks of its picture.
    void stopWith(char letter)
    {
        board.stopWith(letter, clock.nowUs());
        idle(800);
    }
    bool connected() const { return form->session().state() != SessionState::NotConnected; }
    QString registerText(int index) const
    {
        return form->registerGrid->item(index / 8, index % 8)->text();
    }
    QString memoLine(int line) const
    {
        return form->memoryView->document()->findBlockByNumber(line).text();
    }
    QString messages() const { return host.messages.join(" | "); }
};

// While a step is under way (its breakpoint's word not yet in), the
// controls that would start something else are off, and pressing them does nothing; the step
// sends its breakpoint and its run once, and the stop at the next line is
// shown without a message.
TEST_F(SessionTest, ControlsAreOffWhileAStepIsUnderWay)
{
    keepOnlyBodyAddresses();
    form->stepButton->click();
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kSetAtE004)));
    for (QWidget* control : std::initializer_list<QWidget*>{
             form->runButton, form->stepButton, form->resetButton, form->loadButton,
             form->sourceView})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(form->connectButton->isEnabled()) << "disconnect stays";
    EXPECT_TRUE(form->exitButton->isEnabled()) << "exit stays";
    form->stepButton->click();
    form->runButton->click();
    form->loadButton->click();
    form->memoryAreaTabs->setCurrentIndex(2);
    emit form->sourceView->doubleClicked(form->sourceView->model()->index(44, 0));
    EXPECT_TRUE(takeWrites().empty());

    idleUntilRunSent();
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kRun)));
    idle(800);
    EXPECT_TRUE(connected());
    EXPECT_EQ(form->session().state(), SessionState::Stopped);
    EXPECT_EQ(form->ipEdit->text(), "E004");
    EXPECT_EQ(selectedRow(), 40);
    EXPECT_EQ(mark(40), "");
    EXPECT_TRUE(board.breakpoints().empty());
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

// Disconnect in the middle of a step ends it: the temporary breakpoint comes
// out with its word once the board has sent it, nothing else goes out, and
// the window is not connected.
TEST_F(SessionTest, ADisconnectInTheMiddleOfAStepEndsItCleanly)
{
    keepOnlyBodyAddresses();
    form->stepButton->click();
    form->connectButton->click();
    idle(1000);
    EXPECT_FALSE(connected());
    EXPECT_FALSE(form->session().stepping());
    EXPECT_THAT(takeWrites(),
                ElementsAre(BytesAre(kSetAtE004), BytesAre(Bytes{0x45, 0x00, 0xE0, 0x04, 0xE1, 0xE6})));
    EXPECT_EQ(board.memory().wordAt(0xE004), 0xE1E6);
    EXPECT_FALSE(form->stepButton->isEnabled());
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

TEST_F(SessionTest, ALoadAskedTwiceReadsOneReadingAfterTheOther)
{
    form->loadButton->click();
    form->loadButton->click();
    idle(800);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kRegisterRequest), BytesAre(kMemoryRequest),
                                          BytesAre(kRegisterRequest), BytesAre(kMemoryRequest)));
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
    EXPECT_FALSE(form->session().sequenceUnderWay());
    EXPECT_TRUE(memoLine(0).startsWith("00E000:"));
}

TEST_F(SessionTest, TheMemoryKeepsTheAddressItWasAskedFor)
{
    form->loadButton->click();
    idle(200); // the register dump is in, the memory request out
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kRegisterRequest), BytesAre(kMemoryRequest)));
    form->memoryStartEdit->setText("00E100");
    idle(300);
    EXPECT_FALSE(form->session().sequenceUnderWay());
    EXPECT_TRUE(memoLine(0).startsWith("00E000:")) << memoLine(0).toStdString();
    EXPECT_TRUE(memoLine(3).startsWith("00E018:")) << memoLine(3).toStdString();
}

// A dump that does not come whole is given up after its deadline; the
// reports after it are read as reports again.
struct LostDumpCase
{
    const char* name;
    std::size_t bytesSent;
    QString message;
};

void PrintTo(const LostDumpCase& row, std::ostream* out)
{
    *out << row.name;
}

class LostDump : public SessionTest, public testing::WithParamInterface<LostDumpCase>
{
};

TEST_P(LostDump, IsGivenUpAndTheNextStopIsShown)
{
    board.config().faults.shortDumps = true;
    board.config().faults.shortDumpBytes = GetParam().bytesSent;
    form->loadButton->click();
    idle(2200);
    EXPECT_TRUE(form->session().outOfStep()) << "the reading is given up";
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].startsWith(GetParam().message)) << host.messages[0].toStdString();
    EXPECT_FALSE(form->runButton->isEnabled()) << "the line is out of step";

    board.config().faults.shortDumps = false;
    idle(3100);
    EXPECT_TRUE(form->runButton->isEnabled()) << "in step again";
    host.messages.clear();
    form->runButton->click();
    form->breakButton->click();
    idle(800);
    EXPECT_EQ(form->stopReasonLabel->text(), "User break");
    EXPECT_EQ(form->session().state(), SessionState::Stopped);
    EXPECT_FALSE(registerText(0).isEmpty());
    EXPECT_TRUE(memoLine(0).startsWith("00E000:"));
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostDump,
    testing::Values(
        LostDumpCase{"Silent", 0, "The board did not send its registers within 2 s"},
        LostDumpCase{"Short", 16,
                     "The board did not send its registers whole (Weniger als 32 Bytes: 16 came)"}),
    RowName());

// Break pressed just as the program reaches the step's breakpoint: the
// board reports both stops. One PSW request serves them, so the register
// and memory dumps are read whole, and break is off from the first report.
TEST_F(SessionTest, ABreakThatCrossesAStopAsksForOnePsw)
{
    keepOnlyBodyAddresses();
    form->stepButton->click();
    idle(5); // the board stands at the step's breakpoint; its report is on the way
    form->breakButton->click();
    idle(1500);
    int pswRequests = 0;
    for (const Bytes& write : takeWrites())
        pswRequests += write == Bytes{'P'};
    EXPECT_EQ(pswRequests, 1);
    EXPECT_EQ(form->session().state(), SessionState::Stopped);
    EXPECT_FALSE(form->session().sequenceUnderWay());
    const std::array<std::uint16_t, 16> registers = board.registers();
    for (int index = 0; index < 16; ++index)
        EXPECT_EQ(registerText(index),
                  QString::asprintf("%04X", static_cast<unsigned>(registers[static_cast<std::size_t>(index)])))
            << "R" << index;
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

TEST_F(SessionTest, ALineLostInsideAStepIsReportedOnce)
{
    keepOnlyBodyAddresses();
    form->stepButton->click();
    board.hangUp();
    idle(300);
    EXPECT_EQ(host.messages, QStringList{"The connection on COM1 was lost."});
    EXPECT_FALSE(connected());
    EXPECT_FALSE(form->session().stepping());
    EXPECT_FALSE(form->breakButton->isEnabled());
    EXPECT_FALSE(form->runButton->isEnabled());
    EXPECT_EQ(form->connectButton->toolTip(), "connect to target");
    for (const Bytes& write : takeWrites())
        EXPECT_NE(write, kRun) << "no run after the line went away";
}

TEST_F(SessionTest, AReconnectShowsNothingOfTheProgramBefore)
{
    stopWith('I');
    ASSERT_EQ(form->stopReasonLabel->text(), "Breakpoint");
    ASSERT_FALSE(registerText(0).isEmpty());

    form->connectButton->click();
    ASSERT_FALSE(connected());
    board.resetToBootstrap();
    form->connectButton->click();
    ASSERT_TRUE(connected());
    EXPECT_EQ(form->session().state(), SessionState::Loaded);
    EXPECT_EQ(form->stopReasonLabel->text(), "?");
    EXPECT_EQ(form->ipEdit->text(), "0E000");
    EXPECT_EQ(form->pswEdit->text(), "- - - - - - - - -");
    for (int index = 0; index < 16; ++index)
        EXPECT_TRUE(registerText(index).isEmpty()) << "R" << index;
    EXPECT_EQ(memoLine(0), "00E000: xx xx xx xx xx xx xx xx");

    // The first reading after it marks nothing as changed.
    form->loadButton->click();
    idle(600);
    for (int index = 0; index < 16; ++index)
        EXPECT_EQ(form->registerGrid->item(index / 8, index % 8)->foreground(), QBrush());
}

TEST_F(SessionTest, AResetApplicationForgetsTheRegistersAndMemory)
{
    stopWith('S');
    ASSERT_FALSE(registerText(0).isEmpty());
    form->resetButton->click();
    idle(300);
    EXPECT_EQ(form->stopReasonLabel->text(), "Reset");
    EXPECT_EQ(form->ipEdit->text(), "0E000");
    EXPECT_TRUE(registerText(0).isEmpty());
    EXPECT_TRUE(memoLine(0).endsWith("xx"));
}

TEST_F(SessionTest, RunGivesTheFocusToBreak)
{
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->sourceView->setFocus();
    form->runButton->click();
    EXPECT_EQ(QApplication::focusWidget(), form->breakButton);

    form->breakButton->click();
    idle(800);
    EXPECT_EQ(form->session().state(), SessionState::Stopped);
    EXPECT_NE(QApplication::focusWidget(), form->portBox);
    EXPECT_NE(QApplication::focusWidget(), form->memoryStartEdit);
}

// Run to the selected line, with what stands on the board before and after.
class RunToLine : public SessionTest
{
protected:
    void runTo(int row)
    {
        form->sourceGrid().selectRow(row);
        form->runToLine();
    }
    void userBreakpoint(int row)
    {
        doubleClickRow(row);
        idle(300);
        ASSERT_TRUE(anyWordReported(form->session()));
        takeWrites();
    }
    const Bytes kSetAtE012 = {0x42, 0x00, 0xE0, 0x12};
};

TEST_F(RunToLine, PlantsATemporaryBreakpointAndLiftsItAtTheStop)
{
    keepOnlyBodyAddresses();
    runTo(43);
    idleUntilRunSent();
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kSetAtE012), BytesAre(kRun)));
    EXPECT_EQ(form->session().state(), SessionState::Running);
    EXPECT_TRUE(form->session().stepping());
    idle(1000);
    EXPECT_EQ(form->ipEdit->text(), "E012");
    EXPECT_EQ(form->stopReasonLabel->text(), "Breakpoint");
    EXPECT_EQ(selectedRow(), 43);
    const std::vector<Bytes> writes = takeWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], Bytes{'P'});
    EXPECT_EQ(Bytes(writes[1].begin(), writes[1].begin() + 4), (Bytes{0x45, 0x00, 0xE0, 0x12}));
    EXPECT_EQ(mark(43), "");
    EXPECT_TRUE(board.breakpoints().empty());
    EXPECT_EQ(form->session().state(), SessionState::Stopped);
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

TEST_F(RunToLine, OntoAUserBreakpointOnlyRuns)
{
    keepOnlyBodyAddresses();
    userBreakpoint(43);
    runTo(43);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kRun)));
    idle(1000);
    EXPECT_EQ(form->ipEdit->text(), "E012");
    EXPECT_EQ(mark(43), "B");
    EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0xE012}));
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

TEST_F(RunToLine, AUserBreakpointOnTheWayStopsItAndTheTemporaryOneGoes)
{
    keepOnlyBodyAddresses();
    userBreakpoint(41);
    runTo(43);
    idle(1000);
    EXPECT_EQ(form->ipEdit->text(), "E008");
    EXPECT_EQ(mark(41), "B");
    EXPECT_EQ(mark(43), "");
    EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0xE008}));
    EXPECT_FALSE(form->session().stepping());
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

TEST_F(RunToLine, WithAFullTableSaysSoAndSendsNothing)
{
    keepOnlyBodyAddresses();
    for (std::size_t entry = 1; entry <= kBreakpointCount; ++entry)
        form->session().toggleBreakpointAt(static_cast<std::int32_t>(0xE100 + 2 * entry));
    idle(2000);
    takeWrites();
    runTo(43);
    EXPECT_EQ(host.messages,
              QStringList{"All 20 breakpoints are in use; clear one to run to this line."});
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_EQ(form->session().state(), SessionState::Loaded);
}

TEST_F(RunToLine, OnlyWhileStopped)
{
    keepOnlyBodyAddresses();
    form->runButton->click();
    takeWrites();
    runTo(43);
    EXPECT_TRUE(takeWrites().empty());
}

} // namespace
