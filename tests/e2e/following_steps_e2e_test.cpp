// The steps that follow the program, in real time against tarvik-board:
// into a call, out of it, one instruction, and F10 on a line that jumps
// back. After each the IP is where the program went, the CPU panel's SP
// follows the calls, and the board's code is the module's image plus
// exactly the grid's breakpoints.
#include "demo_window.h"

#include "program_image.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

using namespace e2e;

class FollowingStepsEndToEnd : public DemoWindow
{
protected:
    void SetUp() override
    {
        DemoWindow::SetUp();
        form.connectButton->click();
        ASSERT_EQ(form.panelText(kConnectionPanel), "CPU: D5. 1, 2 (01), A");
        std::ifstream file(e2e::sourcePath("examples/demo/demo.hex"));
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        image = readProgramImage(text).image;
        form.toggleCpuRegisters();
        host.messages.clear();
    }
    bool settled()
    {
        return form.session().state() == SessionState::Stopped && !form.session().sequenceUnderWay();
    }
    void waitForStop()
    {
        ASSERT_TRUE(runUntil([this] { return settled() && !form.session().stepping(); }))
            << form.ipEdit->text().toStdString();
    }
    QString sp() const { return form.cpuRegisterGrid->item(8, 0)->text(); }
    // The first memo line after reading `address` through the window.
    QString memoryAt(std::uint32_t address)
    {
        form.memoryStartEdit->setText(QString::asprintf("%06X", address));
        form.loadButton->click();
        EXPECT_TRUE(runUntil([this] { return settled(); }));
        return form.memoryView->toPlainText().split('\n').value(0);
    }
    QString imageLine(std::uint32_t address) const
    {
        QString line = QString::asprintf("%06X:", address);
        for (std::uint32_t i = 0; i < 8; ++i)
            line += QString::asprintf(" %02X", image.byteAt(address + i).value_or(0));
        return line;
    }
    // With no breakpoint in the grid, the code on the board is the image.
    void expectCodeAsBuilt()
    {
        for (std::uint32_t address = 0xE000; address < 0xE060; address += 8)
            EXPECT_EQ(memoryAt(address), imageLine(address)) << std::hex << address;
    }

    ProgramImage image;
};

TEST_F(FollowingStepsEndToEnd, IntoACallOutOfItAndOneInstruction)
{
    form.sourceGrid().selectRow(45); // CALLR NextPattern at E018
    form.runToLine();
    waitForStop();
    ASSERT_EQ(form.ipEdit->text(), "E018");
    const QString callerSp = sp();
    ASSERT_FALSE(callerSp.isEmpty());

    form.stepInto();
    waitForStop();
    EXPECT_EQ(form.ipEdit->text(), "E03C") << "in NextPattern";
    EXPECT_EQ(form.sourceGrid().selectedRow(), 30);
    EXPECT_EQ(sp().toInt(nullptr, 16), callerSp.toInt(nullptr, 16) - 2) << "the return address";

    form.stepOut();
    waitForStop();
    EXPECT_EQ(form.ipEdit->text(), "E01A") << "back in the caller, after the call";
    EXPECT_EQ(sp(), callerSp);

    form.stepInstruction();
    waitForStop();
    EXPECT_EQ(form.ipEdit->text(), "E01E") << "MOV R8,#0040h and no further";

    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
    expectCodeAsBuilt();
}

// F10 in Delay's loop stops where the loop jumps back, and a step out of
// it lands after the call.
TEST_F(FollowingStepsEndToEnd, F10NeverRunsFree)
{
    form.sourceGrid().selectRow(23); // SUB R8,#1 at E036
    form.runToLine();
    waitForStop();
    ASSERT_EQ(form.ipEdit->text(), "E036");
    form.stepButton->click();
    waitForStop();
    EXPECT_EQ(form.ipEdit->text(), "E032") << "where the loop jumps back";
    form.stepOut();
    waitForStop();
    EXPECT_EQ(form.ipEdit->text(), "E020") << "after CALLR Delay";
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
    expectCodeAsBuilt();
}

} // namespace
