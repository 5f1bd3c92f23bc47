// The session engine on a virtual clock, without a window: the requests it
// sends, the answers it reads, and what it gives up, against a monitor that
// answers after a delay of the test's choosing.
#include "session_engine.h"

#include "hex_text.h"
#include "line_map.h"
#include "program_image.h"
#include "source_grid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;

// A monitor on a line: it answers each command after `answerDelayMs`, and the
// test puts reports of the program's own on the line when it likes.
class FakeBoard final : public SessionLine
{
public:
    explicit FakeBoard(const std::int64_t& now) : m_now(now) {}

    std::int32_t send(const monitor::Frame& frame) override
    {
        wire.push_back(frame);
        const std::int64_t at = m_now + answerDelayMs;
        if (silent)
            return static_cast<std::int32_t>(frame.size());
        if (frame == Bytes{'P'})
            arrive(at, {'P', 0, 0x08, 0x0A});
        else if (frame == Bytes{'V', 'R'})
            arrive(at, registers);
        else if (frame.size() == 5 && frame[0] == 'V') {
            const int address = frame[2] << 16 | frame[3] << 8 | frame[4];
            const auto fixed = fixedDumps.find(address);
            arrive(at, fixed != fixedDumps.end() ? fixed->second : dump(frame[3]));
        } else if (frame.size() == 4 && frame[0] == 'B') {
            m_planted.insert(frame[2] << 8 | frame[3]);
            if (!silentBreakpoints)
                arrive(at, {'B', 0, 0x12, frame[3]});
        } else if (frame.size() == 6 && frame[0] == 'E') {
            m_planted.erase(frame[2] << 8 | frame[3]);
        }
        return static_cast<std::int32_t>(frame.size());
    }
    std::vector<std::uint8_t> receiveWaiting(std::size_t max) override { return take(max); }
    std::vector<std::uint8_t> receive(std::size_t count) override { return take(count); }
    bool gone() const override { return false; }

    // Bytes that reach the PC at `at`.
    void arrive(std::int64_t at, const Bytes& bytes)
    {
        for (const std::uint8_t byte : bytes)
            m_incoming.push_back({at, byte});
    }
    // A dump whose bytes count up from `first`.
    static Bytes dump(std::uint8_t first)
    {
        Bytes bytes(32);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(first + i);
        return bytes;
    }
    std::vector<std::string> wireText() const
    {
        std::vector<std::string> text;
        for (const Bytes& frame : wire)
            text.push_back(frame.size() == 1 && frame[0] == 0x1B ? "ESC"
                                                                  : std::string(1, char(frame[0])) +
                                                                        (frame.size() > 1 &&
                                                                                 frame[0] == 'V'
                                                                             ? std::string(1, char(frame[1]))
                                                                             : ""));
        return text;
    }

    // The breakpoints planted and not yet cleared.
    const std::set<int>& plantedNow() const { return m_planted; }

    std::vector<Bytes> wire;
    Bytes registers = dump(0x10);
    std::map<int, Bytes> fixedDumps;
    std::int64_t answerDelayMs = 0;
    bool silent = false;
    bool silentBreakpoints = false;

private:
    Bytes take(std::size_t max)
    {
        Bytes bytes;
        while (bytes.size() < max && !m_incoming.empty() && m_incoming.front().first <= m_now) {
            bytes.push_back(m_incoming.front().second);
            m_incoming.pop_front();
        }
        return bytes;
    }
    const std::int64_t& m_now;
    std::set<int> m_planted;
    std::deque<std::pair<std::int64_t, std::uint8_t>> m_incoming;
};

class SessionEngineTest : public testing::Test, protected SessionObserver
{
protected:
    SessionEngineTest()
    {
        // Rows 1 to 4 hold code at E000, E004, E008 and E00C; row 5 has none.
        grid.setRowCount(7);
        const char* addresses[] = {"E000", "E004", "E008", "E00C"};
        for (int row = 1; row <= 4; ++row)
            grid.setCell(SourceGrid::kAddressColumn, row, addresses[row - 1]);
        engine.setLines(grid);
        engine.setStartAddress(0xE000);
        engine.attach(board, *this);
        engine.connected();
    }

    // The poller as the window runs it: a tick, then the next one when the
    // session asks for it.
    void runFor(std::int64_t ms)
    {
        const std::int64_t end = now + ms;
        while (now < end) {
            engine.tick();
            now += engine.nextTickInMs();
        }
    }
    void stopAt(char letter, std::uint16_t address)
    {
        board.arrive(now, {std::uint8_t(letter), 0, std::uint8_t(address >> 8),
                           std::uint8_t(address & 0xFF)});
    }
    std::string ipText() const { return IntToHexText(engine.picture().ip()); }
    std::string_view stopReason() const { return stopReasonText(engine.picture().reason()); }

    std::int64_t nowMs() override { return now; }
    void message(const std::string& text) override { messages.push_back(text); }
    // What the window would draw anew: the IP's line, and each reading.
    void sessionChanged() override
    {
        const SessionSnapshot snapshot = engine.snapshot();
        if (snapshot.ipLineCount != drawn.ipLineCount)
            ipLines.push_back(ipText());
        if (snapshot.registers.count != drawn.registers.count && snapshot.registers.dump)
            shown.push_back("R" + std::to_string((*snapshot.registers.dump)[0]));
        for (std::size_t area = 0; area < kMemoryAreaCount; ++area) {
            const Reading& memory = snapshot.memory[area];
            if (memory.count != drawn.memory[area].count && memory.dump)
                shown.push_back("M" + std::to_string(memory.address) + "/" +
                                std::to_string(area + 1) + ":" + std::to_string((*memory.dump)[0]));
        }
        drawn = snapshot;
    }

    std::int64_t now = 0;
    SourceGrid grid;
    FakeBoard board{now};
    SessionEngine engine;
    SessionSnapshot drawn;
    std::vector<std::string> messages;
    std::vector<std::string> ipLines;
    std::vector<std::string> shown;
};

// An answer that comes within 2 s of its request is read as that answer,
// whatever the person asked for meanwhile: the second Load, the tab and the
// new memory start wait their turn.
class LateAnswer : public SessionEngineTest, public testing::WithParamInterface<int>
{
};

TEST_P(LateAnswer, IsReadAsWhatWasAsked)
{
    board.answerDelayMs = GetParam();
    engine.loadRegisters();
    runFor(100);
    engine.loadRegisters(); // a second Load
    engine.selectArea(2);   // a tab
    engine.setMemoryStart(0xE100);
    runFor(4 * GetParam() + 1000);
    EXPECT_THAT(board.wireText(), ElementsAre("VR", "VM", "VR", "VM"));
    EXPECT_THAT(shown, ElementsAre("R16", "M57600/2:225", "R16", "M57600/2:225"))
        << "both readings of the memory at E100, in the area it was asked for";
    EXPECT_EQ(board.wire[1], (Bytes{'V', 'M', 0x00, 0xE1, 0x00}));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(engine.sequenceUnderWay());
}

INSTANTIATE_TEST_SUITE_P(Delays, LateAnswer, testing::Values(300, 1500, 1900));

// The memory request goes out 50 ms after the register dump was read, and
// nothing sleeps through those 50 ms: the poller comes back when the pause
// is over, and a person's action meanwhile waits its turn behind the request.
TEST_F(SessionEngineTest, TheMemoryRequestsPauseKeepsNoTickWaiting)
{
    engine.loadRegisters();
    now += engine.nextTickInMs();
    engine.tick();
    now += engine.nextTickInMs();
    engine.tick(); // the dump is whole and the line quiet behind it
    EXPECT_THAT(shown, ElementsAre("R16"));
    EXPECT_EQ(engine.nextTickInMs(), SessionEngine::kPauseMs);

    engine.toggleBreakpoint(2);
    now += 30;
    engine.tick();
    EXPECT_EQ(engine.nextTickInMs(), 20);
    EXPECT_THAT(board.wireText(), ElementsAre("VR")) << "neither the request nor the toggle";

    now += 20;
    engine.tick();
    EXPECT_THAT(board.wireText(), ElementsAre("VR", "VM"));
    runFor(300);
    EXPECT_THAT(board.wireText(), ElementsAre("VR", "VM", "B")) << "the toggle after the reading";
    EXPECT_THAT(shown, ElementsAre("R16", "M57344/1:224"));
    EXPECT_TRUE(messages.empty());
}

// A report in pieces is gathered silently while its bytes can still be on
// the line; one still short after that is read again after the pause, and
// nothing goes out between the pieces: a Load meanwhile waits until the
// report is read whole.
TEST_F(SessionEngineTest, NothingGoesOutBetweenThePiecesOfAReport)
{
    board.arrive(now, {'S', 0});
    board.arrive(now + 30, {0xE0, 0x04});
    engine.tick();
    EXPECT_TRUE(messages.empty()) << "its rest may still be on the line";
    now += engine.nextTickInMs();
    engine.tick();
    EXPECT_THAT(messages, ElementsAre("weniger als 4 Zeichen"));
    EXPECT_EQ(engine.nextTickInMs(), SessionEngine::kPauseMs);
    engine.loadRegisters();
    EXPECT_TRUE(board.wire.empty());

    now += engine.nextTickInMs();
    engine.tick();
    EXPECT_THAT(ipLines, testing::Contains("E004"));
    ASSERT_FALSE(board.wire.empty());
    EXPECT_EQ(board.wireText().front(), "P") << "the stop's PSW first, then the reading";
    EXPECT_THAT(messages, ElementsAre("weniger als 4 Zeichen"));
}

// A dump that comes in pieces is gathered whole, without a word, and read
// as soon as its last piece is in.
TEST_F(SessionEngineTest, ADumpInPiecesIsGatheredWholeAndReadWhenItsLastPieceCame)
{
    board.silent = true;
    engine.loadRegisters();
    const Bytes dump = FakeBoard::dump(0x40);
    board.arrive(now + 10, Bytes(dump.begin(), dump.begin() + 12));
    board.arrive(now + 40, Bytes(dump.begin() + 12, dump.end()));
    const std::int64_t asked = now;
    for (engine.tick(); shown.empty() && now < asked + 500; engine.tick())
        now += engine.nextTickInMs();
    EXPECT_THAT(shown, ElementsAre("R64"));
    EXPECT_LE(now - asked, 40 + 2 * RequestQueue::kLookAgainMs + IncomingReader::kDumpSettleMs)
        << "read within a few looks of its last piece";
    EXPECT_TRUE(messages.empty());
}

TEST_F(SessionEngineTest, AReportWhosePiecesFollowEachOtherOnTheLineIsReadWithoutAWord)
{
    board.arrive(now, {'I', 0});
    board.arrive(now + 1, {0xE0, 0x08});
    runFor(300);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ipText(), "E008");
}

TEST_F(SessionEngineTest, AnAnswerThatNeverComesIsGivenUpOnceAndTheLineResynchronises)
{
    board.silent = true;
    engine.loadRegisters();
    runFor(1900);
    EXPECT_TRUE(messages.empty()) << "still within its 2 s";
    EXPECT_FALSE(engine.canRun());
    runFor(200);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("registers"), std::string::npos) << messages[0];
    EXPECT_TRUE(engine.outOfStep());

    // The dump comes 4 s late, split like a slow line splits it: dropped
    // whole, never read as eight reports, and nothing is sent in reply.
    board.silent = false;
    board.arrive(now + 1900, FakeBoard::dump('I'));
    runFor(2500);
    EXPECT_TRUE(engine.outOfStep()) << "something arrived less than 3 s ago";
    EXPECT_FALSE(engine.canLoad());
    engine.loadRegisters();
    EXPECT_EQ(board.wire.size(), 1u) << "nothing but break goes out of step";
    runFor(3100);
    EXPECT_FALSE(engine.outOfStep());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(ipLines.empty()) << "no stop was read from the late dump";
    EXPECT_TRUE(engine.canLoad());

    // A stop report right after is read as one.
    board.wire.clear();
    stopAt('I', 0xE004);
    runFor(1000);
    EXPECT_THAT(board.wireText(), ElementsAre("P", "VR", "VM"));
    EXPECT_EQ(ipText(), "E004");
    EXPECT_EQ(stopReason(), "Breakpoint");
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(SessionEngineTest, AStepPlantsRunsAndLiftsWithTheWordsTheBoardGave)
{
    engine.step(1);
    EXPECT_THAT(board.wire, ElementsAre(Bytes{'B', 0, 0xE0, 0x04})) << "the run waits for the word";
    EXPECT_FALSE(engine.canRun()) << "no second step while one is under way";
    runFor(100);
    EXPECT_THAT(board.wireText(), ElementsAre("B", "S"));
    EXPECT_TRUE(engine.stepping());
    stopAt('I', 0xE004);
    runFor(1000);
    EXPECT_THAT(board.wireText(), ElementsAre("B", "S", "P", "E", "VR", "VM"));
    EXPECT_EQ(board.wire[3], (Bytes{'E', 0, 0xE0, 0x04, 0x12, 0x04}));
    EXPECT_FALSE(engine.stepping());
    EXPECT_EQ(engine.snapshot().lastStopCause, StopCause::Step);
    EXPECT_EQ(engine.state(), SessionState::Stopped);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(engine.snapshot().markedRows.empty());
}

// A step never runs before the board has answered its set with the word:
// when the word never comes, one message says so, nothing runs, and a word
// that comes later is dropped with the line out of step.
TEST_F(SessionEngineTest, AStepWhoseWordDoesNotComeIsNotRun)
{
    board.silentBreakpoints = true;
    engine.step(1);
    runFor(1900);
    EXPECT_TRUE(messages.empty()) << "the session's 2 s are not over";
    EXPECT_THAT(board.wireText(), ElementsAre("B"));
    runFor(200);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("saved word of the breakpoint at E004"), std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("disconnect and connect"), std::string::npos) << messages[0];
    board.arrive(now, {'B', 0, 0x12, 0x04});
    runFor(4000);
    EXPECT_THAT(board.wireText(), ElementsAre("B")) << "no run, and nothing in reply to the late word";
    EXPECT_EQ(messages.size(), 1u) << "one fault, one message";
    EXPECT_FALSE(engine.stepping());
    EXPECT_TRUE(engine.canRun());
}

// Bytes that begin no report are dropped one by one, so the report behind
// them is read whole, and a burst of them is told of once.
TEST_F(SessionEngineTest, StrayBytesBeforeAStopReportAreDroppedAndToldOfOnce)
{
    engine.run();
    runFor(100);
    board.arrive(now, {0xFF, 0x00, 0x7E, 'I', 0, 0xE0, 0x08});
    runFor(1000);
    EXPECT_EQ(ipText(), "E008");
    EXPECT_EQ(stopReason(), "Breakpoint");
    EXPECT_THAT(board.wireText(), ElementsAre("S", "P", "VR", "VM"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Got: ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("3 bytes"), std::string::npos) << messages[0];

    messages.clear();
    board.arrive(now, Bytes(900, 0x7F));
    runFor(1000);
    ASSERT_EQ(messages.size(), 1u) << "a burst is one message";
    EXPECT_NE(messages[0].find("900 bytes"), std::string::npos) << messages[0];
}

// Stray bytes before a dump would shift it: the dump is followed by bytes no
// request accounts for, so none of it is shown.
TEST_F(SessionEngineTest, StrayBytesBeforeADumpKeepItOffTheScreen)
{
    board.answerDelayMs = 100;
    engine.loadRegisters();
    board.arrive(now + 50, {0xFF, 0x00, 0x7E});
    runFor(1000);
    EXPECT_TRUE(shown.empty()) << "nothing of the shifted dump is shown";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(engine.outOfStep());
}

// The memory view shows the program's own word where a breakpoint stands,
// and marks its bytes as a breakpoint's.
TEST_F(SessionEngineTest, TheMemoryViewShowsTheProgramsBytesUnderABreakpoint)
{
    engine.toggleBreakpoint(2); // E004; the fake board reports 1204h as its word
    runFor(200);
    engine.loadRegisters();
    runFor(500);
    const SessionSnapshot snapshot = engine.snapshot();
    const Reading& memory = snapshot.shownMemory();
    ASSERT_TRUE(memory.dump);
    EXPECT_EQ(memory.address, 0xE000);
    EXPECT_EQ((*memory.dump)[4], 0x12) << "the word's high byte, at E005";
    EXPECT_EQ((*memory.dump)[5], 0x04) << "its low byte, at E004";
    EXPECT_EQ(memory.breakpointBytes, (1u << 4) | (1u << 5));
}

TEST_F(SessionEngineTest, OpeningAModuleTakesThePlantedBreakpointsOut)
{
    engine.toggleBreakpoint(2);
    runFor(200);
    ASSERT_TRUE(engine.breakpoints()[1].WordReported);

    // While the program runs it cannot be done: the open waits for break.
    engine.run();
    board.wire.clear();
    EXPECT_FALSE(engine.mayOpenModule());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(board.wire.empty());

    stopAt('S', 0xE008);
    runFor(1000);
    board.wire.clear();
    ASSERT_TRUE(engine.mayOpenModule());
    engine.moduleReplaced();
    EXPECT_THAT(board.wire, ElementsAre(Bytes{'E', 0, 0xE0, 0x04, 0x12, 0x04}));
    EXPECT_EQ(findBreakpoint(engine.breakpoints(), 0xE004), 0u);
}

TEST_F(SessionEngineTest, ADisconnectInTheMiddleOfAStepEndsIt)
{
    board.answerDelayMs = 1000;
    engine.step(1);
    engine.disconnected();
    runFor(500);
    EXPECT_FALSE(engine.stepping());
    EXPECT_FALSE(engine.sequenceUnderWay());
    EXPECT_THAT(board.wireText(), ElementsAre("B"));
}

} // namespace

namespace {

// The steps that follow the program, on the demo module's machine code:
// the listing's line addresses in the grid, its image from the .hex.
class FollowingStep : public SessionEngineTest
{
protected:
    FollowingStep()
    {
        grid.setRowCount(52);
        const std::map<int, const char*> lines = {
            {22, "E032"}, {23, "E036"}, {25, "E03A"}, {30, "E03C"}, {31, "E046"},
            {32, "E04C"}, {33, "E052"}, {35, "E05C"}, {36, "E060"}, {39, "E000"},
            {40, "E004"}, {41, "E008"}, {42, "E00E"}, {43, "E012"}, {45, "E018"},
            {46, "E01A"}, {47, "E020"}, {48, "E02A"}, {50, "E030"}};
        for (int row = 1; row < grid.RowCount(); ++row)
            grid.setCell(SourceGrid::kAddressColumn, row, {});
        for (const auto& [row, address] : lines)
            grid.setCell(SourceGrid::kAddressColumn, row, address);
        engine.setLines(grid);
        std::ifstream file(std::string(TARVIK_SOURCE_DIR_DEFAULT) + "/examples/demo/demo.hex");
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        ProgramImageReading reading = readProgramImage(text);
        EXPECT_TRUE(reading.error.empty()) << reading.error;
        image = std::move(reading.image);
        engine.setProgramImage(&image);
    }
    void standAt(std::int32_t ip)
    {
        engine.setIp(ip);
        board.wire.clear();
    }
    // SP at FDF0 with `returnTo` on top of the stack.
    void stackWith(std::uint16_t returnTo)
    {
        board.fixedDumps[0xFE00] = FakeBoard::dump(0);
        board.fixedDumps[0xFE00][18] = 0xFD; // SP, FE12h
        board.fixedDumps[0xFE00][19] = 0xF0;
        Bytes stack(32, 0);
        stack[0] = static_cast<std::uint8_t>(returnTo >> 8);
        stack[1] = static_cast<std::uint8_t>(returnTo & 0xFF);
        board.fixedDumps[0xFDF0] = stack;
    }
    static Bytes set(std::uint16_t address)
    {
        return {'B', 0, std::uint8_t(address >> 8), std::uint8_t(address & 0xFF)};
    }
    static Bytes dumpAt(std::uint16_t address)
    {
        return {'V', 'M', 0, std::uint8_t(address >> 8), std::uint8_t(address & 0xFF)};
    }
    ProgramImage image;
};

// F10 on an IF: the jump past the THEN part gets a breakpoint of its own,
// so the loop cannot run on.
TEST_F(FollowingStep, F10OnAnIfStopsOnEitherBranch)
{
    standAt(0xE020);
    engine.step(1);
    runFor(400);
    EXPECT_THAT(board.wire, ElementsAre(set(0xE02A), set(0xE030), Bytes{'S'}));
    EXPECT_EQ(board.wire.front(), set(0xE02A)) << "the next line by address, as ever";
    stopAt('I', 0xE030);
    runFor(1000);
    EXPECT_EQ(board.wireText(),
              (std::vector<std::string>{"B", "B", "S", "P", "E", "E", "VR", "VM"}));
    EXPECT_TRUE(board.plantedNow().empty()) << "every temporary breakpoint is lifted";
    EXPECT_EQ(engine.snapshot().lastStopCause, StopCause::Step);
}

// F10 on a line whose only way out is the next line is the plain step.
TEST_F(FollowingStep, F10OnAStraightLineIsThePlainStep)
{
    standAt(0xE004);
    engine.step(1);
    runFor(200);
    EXPECT_THAT(board.wire, ElementsAre(set(0xE008), Bytes{'S'}));
}

// F10 on a procedure's last line: the return's address from the stack.
TEST_F(FollowingStep, F10OnAReturnStopsInTheCaller)
{
    stackWith(0xE020);
    standAt(0xE060);
    engine.step(1);
    runFor(600);
    EXPECT_THAT(board.wire, ElementsAre(dumpAt(0xFE00), dumpAt(0xFDF0), set(0xE020), Bytes{'S'}));
}

TEST_F(FollowingStep, OneInstructionGoesIntoACall)
{
    standAt(0xE018);
    engine.stepInstruction();
    runFor(200);
    EXPECT_THAT(board.wire, ElementsAre(set(0xE03C), Bytes{'S'}));
}

TEST_F(FollowingStep, StepIntoEntersTheCall)
{
    standAt(0xE01A); // MOV R8,#0040h; CALLR Delay
    engine.stepInto();
    runFor(300);
    EXPECT_THAT(board.wire, ElementsAre(set(0xE020), set(0xE032), Bytes{'S'}));
}

// Step out: breakpoints on the returns the procedure can reach, then one
// instruction from the return into the caller.
TEST_F(FollowingStep, StepOutStopsOnTheReturnThenInTheCaller)
{
    stackWith(0xE020);
    standAt(0xE036);
    engine.stepOut();
    runFor(200);
    EXPECT_THAT(board.wire, ElementsAre(set(0xE03A), Bytes{'S'}));
    board.wire.clear();
    stopAt('I', 0xE03A);
    runFor(2000);
    EXPECT_EQ(board.wireText(),
              (std::vector<std::string>{"P", "E", "VR", "VM", "VM", "VM", "B", "S"}));
    EXPECT_EQ(board.wire[6], set(0xE020));
    EXPECT_TRUE(engine.stepping()) << "the instruction from the return is under way";
}

// A board that answers 1.5 s late, within the session's 2 s, gets the same
// bytes in the same order for every kind of step as a prompt one.
struct SlowStep
{
    const char* name;
    std::int32_t ip;
    void (*start)(SessionEngine&);
    std::int32_t stop;
    // Where the instruction after a step out's return stops.
    std::int32_t thenStop = 0;
};

class StepOnASlowBoard : public FollowingStep, public testing::WithParamInterface<SlowStep>
{
protected:
    std::vector<Bytes> wireAfterStep(std::int64_t delay)
    {
        board.answerDelayMs = delay;
        stackWith(0xE020);
        standAt(GetParam().ip);
        GetParam().start(engine);
        runFor(8 * delay + 1000);
        stopAt('I', static_cast<std::uint16_t>(GetParam().stop));
        runFor(20 * delay + 2000);
        if (GetParam().thenStop != 0) {
            stopAt('I', static_cast<std::uint16_t>(GetParam().thenStop));
            runFor(20 * delay + 2000);
        }
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_FALSE(engine.sequenceUnderWay());
        return std::exchange(board.wire, {});
    }
};

TEST_P(StepOnASlowBoard, SendsWhatAPromptBoardGets)
{
    const std::vector<Bytes> prompt = wireAfterStep(0);
    const std::vector<Bytes> slow = wireAfterStep(1500);
    EXPECT_EQ(slow, prompt);
    EXPECT_TRUE(board.plantedNow().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StepOnASlowBoard,
    testing::Values(
        SlowStep{"IfLine", 0xE020, [](SessionEngine& engine) { engine.step(1); }, 0xE030},
        SlowStep{"Into", 0xE01A, [](SessionEngine& engine) { engine.stepInto(); }, 0xE032},
        SlowStep{"Out", 0xE036, [](SessionEngine& engine) { engine.stepOut(); }, 0xE03A, 0xE020},
        SlowStep{"Instruction", 0xE018, [](SessionEngine& engine) { engine.stepInstruction(); },
                 0xE03C}),
    [](const testing::TestParamInfo<SlowStep>& row) { return std::string(row.param.name); });

// Where the board never sent a breakpoint's word, the module's image holds
// the program's own: the step is not run, and the clear hands that word back.
TEST_F(FollowingStep, ALostWordIsHandedBackFromTheImage)
{
    board.silentBreakpoints = true;
    standAt(0xE004);
    engine.step(1);
    runFor(6000);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("nothing was run"), std::string::npos) << messages[0];
    const std::vector<std::uint8_t> own = image.bytesFrom(0xE008, 2);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_THAT(board.wire, ElementsAre(set(0xE008), Bytes{'E', 0, 0xE0, 0x08, own[1], own[0]}));
    EXPECT_TRUE(board.plantedNow().empty());
}

// Changes are marked against what the person saw before the step, not
// against the reading a step out makes on the return on its way.
TEST_F(FollowingStep, AStepOutMarksChangesAgainstWhatThePersonSaw)
{
    engine.loadRegisters();
    runFor(500);
    board.registers[3] = 0x02; // R1 becomes 0002 in the procedure
    stackWith(0xE020);
    standAt(0xE036);
    engine.stepOut();
    runFor(300);
    stopAt('I', 0xE03A);
    runFor(1500);
    stopAt('I', 0xE020);
    runFor(1500);
    const SessionSnapshot snapshot = engine.snapshot();
    const Reading& registers = snapshot.registers;
    EXPECT_TRUE(registers.wordChanged(1)) << "R1 went from 0011 to 0002 across the step";
    EXPECT_FALSE(engine.stepping());
}

// The data panels' dumps come after the reading's own, which stays as it
// is: the CPU registers for SP, the stack from SP up to its top, then the
// dumps the panels asked for.
TEST_F(FollowingStep, ThePanelsReadAfterTheStopsOwnReading)
{
    stackWith(0xE020);
    board.fixedDumps[0xFE00][22] = 0xFE; // STKUN, FE16h: the stack's top at FE00
    board.fixedDumps[0xFE00][23] = 0x00;
    engine.setPanelReadings({0xF600}, 4);
    engine.run();
    runFor(100);
    board.wire.clear();
    stopAt('S', 0xE004);
    runFor(1500);
    EXPECT_THAT(board.wire, ElementsAre(Bytes{'P'}, Bytes{'V', 'R'}, dumpAt(0xE000),
                                        dumpAt(0xFE00), dumpAt(0xFDF0), dumpAt(0xF600)));
    const SessionSnapshot snapshot = engine.snapshot();
    ASSERT_EQ(snapshot.stackMemory.size(), 1u);
    EXPECT_EQ(snapshot.stackMemory[0].first, 0xFDF0);
    ASSERT_EQ(snapshot.panelMemory.size(), 1u);
    EXPECT_EQ(snapshot.panelMemory[0].first, 0xF600);
    EXPECT_TRUE(snapshot.panelMemory[0].second.dump);
}

// The panels' dumps alone, read while the program stands (a panel opened,
// another address asked for), and never while it runs.
TEST_F(FollowingStep, ThePanelsAloneAreReadWhileTheProgramStands)
{
    stackWith(0xE020);
    board.fixedDumps[0xFE00][22] = 0xFE; // STKUN, FE16h: the stack's top at FE00
    board.fixedDumps[0xFE00][23] = 0x00;
    engine.loadRegisters();
    runFor(1000);
    engine.setPanelReadings({0xF600, 0xF620}, 1);
    board.wire.clear();
    engine.readPanels();
    runFor(1000);
    EXPECT_THAT(board.wire,
                ElementsAre(dumpAt(0xFE00), dumpAt(0xFDF0), dumpAt(0xF600), dumpAt(0xF620)));
    EXPECT_EQ(engine.snapshot().panelMemory.size(), 2u);
    EXPECT_EQ(engine.snapshot().stackMemory.size(), 1u);

    engine.run();
    runFor(100);
    board.wire.clear();
    engine.readPanels();
    runFor(500);
    EXPECT_TRUE(board.wire.empty()) << "nothing more is read while the program runs";
}

TEST_F(FollowingStep, AStepNeedingMoreEntriesThanAreFreeSendsNothing)
{
    for (std::size_t entry = 1; entry < kBreakpointCount; ++entry)
        engine.toggleBreakpointAt(static_cast<std::int32_t>(0x10000 + 2 * entry));
    runFor(2000);
    standAt(0xE020);
    engine.step(1);
    runFor(300);
    EXPECT_TRUE(board.wire.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("needs 2 temporary breakpoints, but only 1"), std::string::npos)
        << messages[0];
    EXPECT_FALSE(engine.stepping());
    EXPECT_TRUE(engine.canRun());
}

} // namespace

namespace {

// One instruction through a register and out of an interrupt routine, on a
// few bytes of code of the test's own.
TEST_F(FollowingStep, OneInstructionThroughARegisterAndOutOfAnInterrupt)
{
    image = ProgramImage();
    for (const auto& [address, byte] :
         std::map<std::uint32_t, std::uint8_t>{{0xE100, 0x9C},
                                               {0xE101, 0x03}, // JMPI cc_UC,[R3]
                                               {0xE102, 0xFB},
                                               {0xE103, 0x88}}) // RETI
        image.set(address, byte);
    engine.loadRegisters(); // R3 is 1617h in the fake board's dump
    runFor(400);
    standAt(0xE100);
    engine.stepInstruction();
    runFor(200);
    EXPECT_THAT(board.wire, ElementsAre(set(0x1617), Bytes{'S'}));

    stopAt('I', 0x1617);
    runFor(1000);
    stackWith(0xE0AA);
    standAt(0xE102);
    engine.stepInstruction();
    runFor(600);
    EXPECT_THAT(board.wire, ElementsAre(dumpAt(0xFE00), dumpAt(0xFDF0), set(0xE0AA), Bytes{'S'}));
    EXPECT_TRUE(messages.empty());
}

} // namespace
