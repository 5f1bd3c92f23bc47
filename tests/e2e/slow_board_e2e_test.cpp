// The window against a tarvik-board whose monitor answers late, in real
// time: readings asked for again, another memory area and a typed memory
// start while answers are on their way are each read as what was asked,
// under the right labels, and nothing late is read as a report.
#include "demo_window.h"

#include "program_image.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace e2e;

// Lets the event loop run for `ms` whatever happens.
void runFor(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

template <int DelayMs> class SlowBoard : public DemoWindow
{
protected:
    SlowBoard() : DemoWindow({"--answer-delay", std::to_string(DelayMs)}) {}

    void SetUp() override
    {
        DemoWindow::SetUp();
        form.connectButton->click();
        ASSERT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
        host.messages.clear();
    }
    bool settled()
    {
        return form.session().state() == SessionState::Stopped && !form.session().sequenceUnderWay();
    }
    QString memoLine(int line) const { return form.memoryView->toPlainText().split('\n').value(line); }

    // A double Load, a tab and a typed memory start while the answers are
    // late; then the same reading once more, alone, to compare.
    void readInHaste()
    {
        form.loadButton->click();
        runFor(50);
        form.loadButton->click();
        form.memoryAreaTabs->setCurrentIndex(2); // "stack", at FDE0
        form.memoryStartEdit->setText("00F600");
        form.loadButton->click();
        ASSERT_TRUE(runUntil([this] { return settled(); }));
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
        const QString hasty = memoLine(0);
        const QString register0 = form.registerGrid->item(0, 0)->text();
        EXPECT_TRUE(hasty.startsWith("00F600:")) << hasty.toStdString();
        EXPECT_FALSE(hasty.contains("xx")) << hasty.toStdString();

        form.loadButton->click();
        ASSERT_TRUE(runUntil([this] { return settled(); }));
        EXPECT_EQ(memoLine(0), hasty) << "the same bytes under the same label";
        EXPECT_EQ(form.registerGrid->item(0, 0)->text(), register0);
        EXPECT_EQ(form.stopReasonLabel->text(), "?") << "no stop was made up from a late dump";
        EXPECT_EQ(form.ipEdit->text(), "0E000");
        EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
    }
};

using BoardAnswering300MsLate = SlowBoard<300>;
using BoardAnswering1500MsLate = SlowBoard<1500>;

TEST_F(BoardAnswering300MsLate, ReadingsInHasteAreReadAsAsked)
{
    readInHaste();
}

TEST_F(BoardAnswering1500MsLate, ReadingsInHasteAreReadAsAsked)
{
    readInHaste();
}

// A stop typed on the slow board's console: its PSW, registers and memory
// come late, and are shown whole.
TEST_F(BoardAnswering1500MsLate, AStopIsShownWhole)
{
    board.command("stop I");
    ASSERT_TRUE(runUntil([this] {
        return form.stopReasonLabel->text() == "Breakpoint" && settled() && !memoLine(0).contains("xx");
    })) << form.stopReasonLabel->text().toStdString();
    EXPECT_EQ(form.ipEdit->text(), "E000");
    EXPECT_TRUE(memoLine(0).startsWith("00E000:"));
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
}

// The board's own bytes, from its console, `count` (up to 256) from `address`.
std::vector<std::uint8_t> boardBytes(BoardProcess& board, std::uint32_t address, std::uint32_t count)
{
    char command[40];
    std::snprintf(command, sizeof command, "mem %X %u", address, count);
    board.command(command);
    std::vector<std::uint8_t> bytes;
    char last[16];
    std::snprintf(last, sizeof last, "%06Xh:", address + (count - 1) / 16 * 16);
    for (const std::string& line : board.linesUntil(last)) {
        const auto colon = line.find("h: ");
        if (colon == std::string::npos)
            continue;
        std::istringstream in(line.substr(colon + 3));
        for (std::string byte; in >> byte;)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

// The recipe of a slow board: a breakpoint, run, then F10 on the IF line,
// every answer 1.5 s late. The step waits for the words of its breakpoints,
// ends where a prompt board's does with no message, and the board's memory
// is the image with exactly the grid's breakpoint planted.
TEST_F(BoardAnswering1500MsLate, AStepWaitsForItsWordsAndLeavesOnlyTheGridsBreakpoint)
{
    const auto waitLong = [this](const std::function<bool()>& done) {
        for (int i = 0; i < 3 && !done(); ++i)
            runUntil(done);
        return done();
    };
    form.sourceGrid().selectRow(47); // IF Counter = Rounds THEN, at E020
    form.toggleBreakpoint();
    ASSERT_TRUE(waitLong([this] { return settled() || !form.session().sequenceUnderWay(); }));
    form.runButton->click();
    ASSERT_TRUE(waitLong([this] {
        return form.stopReasonLabel->text() == "Breakpoint" && settled();
    })) << form.stopReasonLabel->text().toStdString();
    EXPECT_EQ(form.ipEdit->text(), "E020");

    form.stepButton->click();
    // While a word is on its way the state line says what the window waits for.
    EXPECT_TRUE(runUntil([this] {
        return form.stateLabel->text().contains(
            "Waiting for the board: the saved word of the breakpoint at");
    })) << form.stateLabel->text().toStdString();
    EXPECT_TRUE(form.session().stepping()) << "the step waits for the words of its breakpoints";
    EXPECT_NE(form.session().state(), SessionState::Running) << "nothing runs before them";
    ASSERT_TRUE(waitLong([this] { return !form.session().stepping() && settled(); }));
    EXPECT_EQ(form.stopReasonLabel->text(), "Breakpoint");
    EXPECT_TRUE(form.ipEdit->text() == "E02A" || form.ipEdit->text() == "E030")
        << form.ipEdit->text().toStdString();
    EXPECT_TRUE(form.stateLabel->text().startsWith("Stopped: the step ended"))
        << form.stateLabel->text().toStdString();
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
    EXPECT_EQ(form.sourceGrid().cell(0, 47), "B") << "the person's breakpoint is back";

    // The image, with the trap of the one breakpoint at E020 and nothing else.
    std::ifstream file(sourcePath("examples/demo/demo.hex"));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const ProgramImageReading image = readProgramImage(text);
    ASSERT_TRUE(image.error.empty()) << image.error;
    const std::set<std::uint32_t> trapBytes{0xE020, 0xE021};
    for (const ProgramImage::Range& range : image.image.ranges()) {
        for (std::uint32_t at = range.begin; at < range.end; at += 256) {
            const std::uint32_t count = std::min<std::uint32_t>(256, range.end - at);
            const std::vector<std::uint8_t> bytes = boardBytes(board, at, count);
            ASSERT_EQ(bytes.size(), count);
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint32_t address = at + k;
                if (trapBytes.count(address) != 0)
                    continue;
                EXPECT_EQ(bytes[k], *image.image.byteAt(address)) << std::hex << address;
            }
        }
    }
    const std::vector<std::uint8_t> trap = boardBytes(board, 0xE020, 2);
    EXPECT_EQ(trap, (std::vector<std::uint8_t>{0x9B, 0x10})) << "the grid's breakpoint";
}

} // namespace
