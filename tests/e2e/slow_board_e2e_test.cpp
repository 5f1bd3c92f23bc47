// The window against a tarvik-board whose monitor answers late, in real
// time: readings asked for again, another memory area and a typed memory
// start while answers are on their way are each read as what was asked,
// under the right labels, and nothing late is read as a report.
#include "demo_window.h"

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
#include <functional>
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

} // namespace
