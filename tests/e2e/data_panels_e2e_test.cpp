// The watches in real time against tarvik-board: F10 through the demo's
// loop, the watches following Counter and Pattern as the program changes
// them, each change red and bold; and the memory window showing the same
// words.
#include "demo_window.h"

#include "data_panels.h"
#include "memory_panel.h"
#include "watches_panel.h"

#include <QAction>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using namespace e2e;

class DataPanelsEndToEnd : public DemoWindow
{
protected:
    void SetUp() override
    {
        DemoWindow::SetUp();
        form.connectButton->click();
        ASSERT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
        form.dataPanels().watches().toggleViewAction()->trigger();
        form.dataPanels().memory().toggleViewAction()->trigger();
        ASSERT_TRUE(runUntil([this] { return settled(); }));
        host.messages.clear();
    }
    bool settled()
    {
        const SessionState state = form.session().state();
        return (state == SessionState::Stopped || state == SessionState::Loaded) &&
               !form.session().sequenceUnderWay() && !form.session().stepping();
    }
    void step()
    {
        form.stepButton->click();
        ASSERT_TRUE(runUntil([this] {
            return form.session().state() == SessionState::Stopped && settled();
        })) << form.ipEdit->text().toStdString();
    }
    QTreeWidgetItem* watch(const char* name)
    {
        const auto found = form.dataPanels().watches().view()->findItems(QString::fromLatin1(name),
                                                                         Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    int value(const char* name) { return watch(name)->text(WatchesPanel::kValue).toInt(); }
    bool changed(const char* name)
    {
        return watch(name)->foreground(WatchesPanel::kValue).color() == Qt::red &&
               watch(name)->font(WatchesPanel::kValue).bold();
    }
};

TEST_F(DataPanelsEndToEnd, F10ThroughTheLoopTheWatchesFollowCounterAndPattern)
{
    ASSERT_NE(watch("Counter"), nullptr);
    ASSERT_NE(watch("Pattern"), nullptr);
    // Into the loop: line 45, NextPattern, with Counter 0 and Pattern 1.
    while (form.sourceGrid().selectedRow() != 45 || form.session().state() != SessionState::Stopped)
        ASSERT_NO_FATAL_FAILURE(step());
    EXPECT_EQ(value("Counter"), 0);
    EXPECT_EQ(value("Pattern"), 1);

    // Eight rounds of the loop (45, 46, 47, 50): each NextPattern moves the
    // light on, the eighth starts it again and counts the round.
    int expected = 1;
    for (int call = 1; call <= 8; ++call) {
        ASSERT_NO_FATAL_FAILURE(step());
        ASSERT_EQ(form.sourceGrid().selectedRow(), 46);
        expected = expected * 2 > 0xFF ? 1 : expected * 2;
        EXPECT_EQ(value("Pattern"), expected) << "call " << call;
        EXPECT_TRUE(changed("Pattern")) << "call " << call;
        EXPECT_EQ(value("Counter"), call == 8 ? 1 : 0) << "call " << call;
        EXPECT_EQ(changed("Counter"), call == 8) << "call " << call;
        // The memory window at F600 shows the same words.
        QTableWidget& memory = *form.dataPanels().memory().table();
        EXPECT_EQ(memory.item(0, 2)->text().toInt(nullptr, 16), expected & 0xFF);
        for (int line = 0; line < 3; ++line) {
            ASSERT_NO_FATAL_FAILURE(step());
            EXPECT_FALSE(changed("Pattern")) << "nothing changed it";
        }
        ASSERT_EQ(form.sourceGrid().selectedRow(), 45);
    }
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
}

} // namespace
