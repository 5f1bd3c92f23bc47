// The monitor session under a person's haste, on the virtual clock against
// the in-process board: input while a handler waits, readings asked for
// twice, answers that never come, and the picture after a fresh start.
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
    bool connected() const { return state.State != SessionState::NotConnected; }
    QString registerText(int index) const
    {
        return form->StringGrid2->item(index / 8, index % 8)->text();
    }
    QString memoLine(int line) const
    {
        return form->Memo1->document()->findBlockByNumber(line).text();
    }
    QString messages() const { return host.messages.join(" | "); }
};

// What a person may do while a step waits for the board's "B" report.
struct InputCase
{
    const char* name;
    std::function<void(TForm1&)> input;
};

void PrintTo(const InputCase& row, std::ostream* out)
{
    *out << row.name;
}

class InputInsideAStep : public SessionTest, public testing::WithParamInterface<InputCase>
{
};

// Whatever arrives inside the wait reaches no handler: the step sends its
// breakpoint and its run once, and the stop at the next line is shown
// without a message.
TEST_P(InputInsideAStep, IsDroppedAndTheStepEndsOnTheNextLine)
{
    keepOnlyBodyAddresses();
    for (int press = 0; press < 5; ++press)
        host.inputDuringWait.push_back([this] { GetParam().input(*form); });
    form->SpeedButton3->click();
    EXPECT_TRUE(host.inputDuringWait.empty()) << "the input came inside the wait";
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kSetAtE004), BytesAre(kRun)));

    idle(800);
    EXPECT_TRUE(connected());
    EXPECT_EQ(state.State, SessionState::Stopped);
    EXPECT_EQ(form->Edit2->text(), "E004");
    EXPECT_EQ(selectedRow(), 40);
    EXPECT_EQ(mark(40), "");
    EXPECT_TRUE(board.breakpoints().empty());
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
    EXPECT_FALSE(form->handlerUnderWay());
}

INSTANTIATE_TEST_SUITE_P(
    Haste, InputInsideAStep,
    testing::Values(InputCase{"SecondStep", [](TForm1& form) { form.SpeedButton3->click(); }},
                    InputCase{"Disconnect", [](TForm1& form) { form.SpeedButton6->click(); }},
                    InputCase{"Load", [](TForm1& form) { form.LoadRegs->click(); }},
                    InputCase{"Run", [](TForm1& form) { form.SpeedButton2->click(); }},
                    InputCase{"AnotherArea", [](TForm1& form) { form.TabControl1->setCurrentIndex(2); }},
                    InputCase{"DoubleClickOnALine",
                              [](TForm1& form) {
                                  const QModelIndex index = form.StringGrid1->model()->index(44, 0);
                                  emit form.StringGrid1->doubleClicked(index);
                              }},
                    InputCase{"Exit", [](TForm1& form) { form.SpeedButton7->click(); }}),
    RowName());

TEST_F(SessionTest, ALoadAskedTwiceReadsOneReadingAfterTheOther)
{
    form->LoadRegs->click();
    form->LoadRegs->click();
    idle(800);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kRegisterRequest), BytesAre(kMemoryRequest),
                                          BytesAre(kRegisterRequest), BytesAre(kMemoryRequest)));
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
    EXPECT_FALSE(state.readingUnderWay());
    EXPECT_TRUE(memoLine(0).startsWith("00E000:"));
}

TEST_F(SessionTest, TheMemoryKeepsTheAddressItWasAskedFor)
{
    form->LoadRegs->click();
    idle(200); // the register dump is in, the memory request out
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kRegisterRequest), BytesAre(kMemoryRequest)));
    form->Edit1->setText("00E100");
    idle(300);
    EXPECT_FALSE(state.readingUnderWay());
    EXPECT_TRUE(memoLine(0).startsWith("00E000:")) << memoLine(0).toStdString();
    EXPECT_TRUE(memoLine(3).startsWith("00E018:")) << memoLine(3).toStdString();
}

// A dump that does not come whole is given up after its deadline; the
// reports after it are read as reports again.
struct LostDumpCase
{
    const char* name;
    std::size_t bytesSent;
    QStringList messages;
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
    form->LoadRegs->click();
    idle(1000);
    EXPECT_FALSE(state.readingUnderWay());
    EXPECT_EQ(host.messages, GetParam().messages);

    board.config().faults.shortDumps = false;
    host.messages.clear();
    form->SpeedButton2->click();
    form->SpeedButton4->click();
    idle(800);
    EXPECT_EQ(form->Label6->text(), "User break");
    EXPECT_EQ(state.State, SessionState::Stopped);
    EXPECT_FALSE(registerText(0).isEmpty());
    EXPECT_TRUE(memoLine(0).startsWith("00E000:"));
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

const QString kRegistersGivenUp =
    QStringLiteral("The board did not send its registers; the reading was given up.");

INSTANTIATE_TEST_SUITE_P(
    Faults, LostDump,
    testing::Values(LostDumpCase{"Silent", 0, {kRegistersGivenUp}},
                    LostDumpCase{"Short", 16, {"Weniger als 32 Bytes", kRegistersGivenUp}}),
    RowName());

// Break pressed just as the program reaches the step's breakpoint: the
// board reports both stops. One PSW request serves them, so the register
// and memory dumps are read whole, and break is off from the first report.
TEST_F(SessionTest, ABreakThatCrossesAStopAsksForOnePsw)
{
    keepOnlyBodyAddresses();
    form->SpeedButton3->click();
    idle(5); // the board stands at the step's breakpoint; its report is on the way
    form->SpeedButton4->click();
    idle(1500);
    int pswRequests = 0;
    for (const Bytes& write : takeWrites())
        pswRequests += write == Bytes{'P'};
    EXPECT_EQ(pswRequests, 1);
    EXPECT_EQ(state.State, SessionState::Stopped);
    EXPECT_FALSE(state.readingUnderWay());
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
    host.inputDuringWait.push_back([this] { board.hangUp(); });
    form->SpeedButton3->click();
    EXPECT_EQ(host.messages, QStringList{"The connection on COM1 was lost."});
    EXPECT_FALSE(connected());
    EXPECT_FALSE(state.Stepping);
    EXPECT_FALSE(form->SpeedButton4->isEnabled());
    EXPECT_FALSE(form->SpeedButton2->isEnabled());
    EXPECT_EQ(TForm1::hint(form->SpeedButton6), "connect to target");
    for (const Bytes& write : takeWrites())
        EXPECT_NE(write, kRun) << "no run after the line went away";
}

TEST_F(SessionTest, AReconnectShowsNothingOfTheProgramBefore)
{
    stopWith('I');
    ASSERT_EQ(form->Label6->text(), "Breakpoint");
    ASSERT_FALSE(registerText(0).isEmpty());

    form->SpeedButton6->click();
    ASSERT_FALSE(connected());
    board.resetToBootstrap();
    form->SpeedButton6->click();
    ASSERT_TRUE(connected());
    EXPECT_EQ(state.State, SessionState::Loaded);
    EXPECT_EQ(form->Label6->text(), "?");
    EXPECT_EQ(form->Edit2->text(), "0E000");
    EXPECT_EQ(form->Edit3->text(), "- - - - - - - - -");
    for (int index = 0; index < 16; ++index)
        EXPECT_TRUE(registerText(index).isEmpty()) << "R" << index;
    EXPECT_EQ(memoLine(0), "00E000: xx xx xx xx xx xx xx xx");

    // The first reading after it marks nothing as changed.
    form->LoadRegs->click();
    idle(600);
    for (int index = 0; index < 16; ++index)
        EXPECT_EQ(form->StringGrid2->item(index / 8, index % 8)->foreground(), QBrush());
}

TEST_F(SessionTest, AResetApplicationForgetsTheRegistersAndMemory)
{
    stopWith('S');
    ASSERT_FALSE(registerText(0).isEmpty());
    form->SpeedButton5->click();
    idle(300);
    EXPECT_EQ(form->Label6->text(), "Reset");
    EXPECT_EQ(form->Edit2->text(), "0E000");
    EXPECT_TRUE(registerText(0).isEmpty());
    EXPECT_TRUE(memoLine(0).endsWith("xx"));
}

TEST_F(SessionTest, RunGivesTheFocusToBreak)
{
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->StringGrid1->setFocus();
    form->SpeedButton2->click();
    EXPECT_EQ(QApplication::focusWidget(), form->SpeedButton4);

    form->SpeedButton4->click();
    idle(800);
    EXPECT_EQ(state.State, SessionState::Stopped);
    EXPECT_NE(QApplication::focusWidget(), form->ComboBox1);
    EXPECT_NE(QApplication::focusWidget(), form->Edit1);
}

// Run to the selected line, with what stands on the board before and after.
class RunToLine : public SessionTest
{
protected:
    void runTo(int row)
    {
        form->sourceGrid().selectRow(row);
        form->RunToLineClick();
    }
    void userBreakpoint(int row)
    {
        doubleClickRow(row);
        idle(300);
        ASSERT_TRUE(state.BreakReported);
        takeWrites();
    }
    const Bytes kSetAtE012 = {0x42, 0x00, 0xE0, 0x12};
};

TEST_F(RunToLine, PlantsATemporaryBreakpointAndLiftsItAtTheStop)
{
    keepOnlyBodyAddresses();
    runTo(43);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kSetAtE012), BytesAre(kRun)));
    EXPECT_EQ(state.State, SessionState::Stepping);
    idle(1000);
    EXPECT_EQ(form->Edit2->text(), "E012");
    EXPECT_EQ(form->Label6->text(), "Breakpoint");
    EXPECT_EQ(selectedRow(), 43);
    const std::vector<Bytes> writes = takeWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], Bytes{'P'});
    EXPECT_EQ(Bytes(writes[1].begin(), writes[1].begin() + 4), (Bytes{0x45, 0x00, 0xE0, 0x12}));
    EXPECT_EQ(mark(43), "");
    EXPECT_TRUE(board.breakpoints().empty());
    EXPECT_EQ(state.State, SessionState::Stopped);
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

TEST_F(RunToLine, OntoAUserBreakpointOnlyRuns)
{
    keepOnlyBodyAddresses();
    userBreakpoint(43);
    runTo(43);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(kRun)));
    idle(1000);
    EXPECT_EQ(form->Edit2->text(), "E012");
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
    EXPECT_EQ(form->Edit2->text(), "E008");
    EXPECT_EQ(mark(41), "B");
    EXPECT_EQ(mark(43), "");
    EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0xE008}));
    EXPECT_FALSE(state.Stepping);
    EXPECT_TRUE(host.messages.isEmpty()) << messages().toStdString();
}

TEST_F(RunToLine, WithAFullTableSaysSoAndSendsNothing)
{
    keepOnlyBodyAddresses();
    for (std::size_t entry = 1; entry <= kBreakpointCount; ++entry)
        state.Breakpoints[entry].Address = static_cast<std::int32_t>(0x10000 + entry);
    runTo(43);
    EXPECT_EQ(host.messages,
              QStringList{"All 20 breakpoints are in use; clear one to run to this line."});
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_EQ(state.State, SessionState::Loaded);
}

TEST_F(RunToLine, OnlyWhileStopped)
{
    keepOnlyBodyAddresses();
    form->SpeedButton2->click();
    takeWrites();
    runTo(43);
    EXPECT_TRUE(takeWrites().empty());
}

} // namespace
