// The current line: the row where the program stopped carries a mark of its
// own, which follows the instruction pointer and not the selection.
#include "connected_window.h"

#include "source_grid_model.h"

#include <QAccessible>
#include <QBrush>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows of the demo: line 23 holds E036, line 36 E060, line 39 E000.
constexpr int kRowE036 = 23;
constexpr int kRowE060 = 36;
constexpr int kRowE000 = 39;

class CurrentLine : public ConnectedWindow
{
protected:
    SourceGridModel& model() { return form->sourceGridModel(); }
    int marked() { return model().currentLine(); }
    // A click on a row of the view, as a person makes it.
    void clickRow(int row) { form->sourceView->setCurrentIndex(model().index(row - 1, 1)); }
    void stopAt(std::uint8_t high, std::uint8_t low)
    {
        board.injectGarbage(Bytes{'I', 0, high, low}, clock.nowUs());
        idle(800);
    }
    QVariant cellRole(int row, int column, int role)
    {
        return model().data(model().index(row - 1, column), role);
    }
    // The line number in the row header, and the mark in the first column.
    QVariant numberRole(int row, int role)
    {
        return model().headerData(row - 1, Qt::Vertical, role);
    }
    QVariant markRole(int row, int role) { return cellRole(row, 0, role); }
};

TEST_F(CurrentLine, FollowsTheInstructionPointerAndNotTheSelection)
{
    EXPECT_EQ(marked(), 0) << "nothing has stopped yet";
    stopAt(0xE0, 0x36);
    EXPECT_EQ(marked(), kRowE036);
    EXPECT_EQ(selectedRow(), kRowE036);

    clickRow(kRowE000);
    EXPECT_EQ(selectedRow(), kRowE000) << "the selection moves with the click";
    EXPECT_EQ(marked(), kRowE036) << "the mark stays where the program stopped";

    stopAt(0xE0, 0x60);
    EXPECT_EQ(marked(), kRowE060);
    EXPECT_EQ(selectedRow(), kRowE060);
}

TEST_F(CurrentLine, IsTintedAndSpokenWhileTheMarksColumnKeepsItsTexts)
{
    doubleClickRow(kRowE060);
    idle(200);
    stopAt(0xE0, 0x60);
    ASSERT_EQ(marked(), kRowE060);
    clickRow(kRowE000);

    EXPECT_EQ(markRole(kRowE060, Qt::DisplayRole).toString(), "B");
    EXPECT_EQ(markRole(kRowE036, Qt::DisplayRole).toString(), "");
    EXPECT_EQ(numberRole(kRowE060, Qt::DisplayRole).toString(), "36");
    EXPECT_TRUE(numberRole(kRowE060, Qt::BackgroundRole).canConvert<QBrush>());
    EXPECT_FALSE(numberRole(kRowE036, Qt::BackgroundRole).isValid());
    for (int column = 0; column < 3; ++column) {
        EXPECT_TRUE(cellRole(kRowE060, column, Qt::BackgroundRole).canConvert<QBrush>());
        EXPECT_FALSE(cellRole(kRowE000, column, Qt::BackgroundRole).isValid())
            << "the selected row is no current line";
        EXPECT_TRUE(cellRole(kRowE060, column, Qt::AccessibleDescriptionRole)
                        .toString()
                        .contains("current line"));
    }
    EXPECT_TRUE(
        cellRole(kRowE060, 0, Qt::AccessibleTextRole).toString().startsWith("current line"));
    EXPECT_EQ(cellRole(kRowE060, 1, Qt::DisplayRole).toString(), "0E060");
    EXPECT_EQ(cellRole(kRowE000, 1, Qt::AccessibleTextRole).toString(), "0E000");
}

// What a screen reader is told of the row's first cell, through the same
// interface it asks.
TEST_F(CurrentLine, ScreenReadersAreToldWhichLineIsCurrent)
{
    stopAt(0xE0, 0x60);
    clickRow(kRowE000);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(form->sourceView);
    ASSERT_NE(grid, nullptr);
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* current = table->cellAt(kRowE060 - 1, 0);
    QAccessibleInterface* selected = table->cellAt(kRowE000 - 1, 1);
    ASSERT_NE(current, nullptr);
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(current->text(QAccessible::Name).startsWith("current line"))
        << current->text(QAccessible::Name).toStdString();
    EXPECT_EQ(selected->text(QAccessible::Name), "0E000");
}

// The demo's module body (E000 on, lines 39 to 47) stands below its
// procedures (E032 on, lines 22 to 36) in the source: a stop in the body
// marks the body's line, not a line before the procedures.
TEST_F(CurrentLine, IsTheLineOfTheIpAlsoBelowLinesOfHigherAddresses)
{
    struct Stop
    {
        std::uint8_t high, low;
        int row;
    };
    const Stop stops[] = {{0xE0, 0x00, kRowE000}, {0xE0, 0x36, kRowE036},
                          {0xE0, 0x18, 45},       {0xE0, 0x60, kRowE060},
                          {0xE0, 0x02, kRowE000}};
    for (const Stop& stop : stops) {
        stopAt(stop.high, stop.low);
        EXPECT_EQ(marked(), stop.row) << std::hex << (stop.high << 8 | stop.low);
        EXPECT_EQ(selectedRow(), stop.row);
    }
}

// "Invalid index" and "NMI" are stops the monitor follows with nothing: the
// window says that the program has stopped and what to press.
TEST_F(CurrentLine, AfterAStopWithoutPictureTheWindowSaysWhatToPress)
{
    for (const std::uint8_t letter : {std::uint8_t{'A'}, std::uint8_t{'N'}}) {
        form->run();
        idle(200);
        EXPECT_TRUE(form->stateLabel->text().startsWith("Running"))
            << form->stateLabel->text().toStdString();
        board.injectGarbage(Bytes{letter, 0, 0xE0, 0x18}, clock.nowUs());
        idle(800);
        const QString text = form->stateLabel->text();
        EXPECT_EQ(form->stopReasonLabel->text(), letter == 'A' ? "Invalid index" : "NMI");
        EXPECT_TRUE(text.contains("program has stopped")) << text.toStdString();
        EXPECT_TRUE(text.contains("press break")) << text.toStdString();
        EXPECT_TRUE(text.contains("then Load")) << text.toStdString();
        EXPECT_TRUE(form->breakButton->isEnabled()) << "break takes control";
        EXPECT_EQ(marked(), 45);

        form->breakProgram();
        idle(800);
        EXPECT_TRUE(form->stateLabel->text().startsWith("Stopped: User break"))
            << form->stateLabel->text().toStdString();
    }
}

TEST_F(CurrentLine, GoesWhileTheProgramRunsAndWithTheLine)
{
    stopAt(0xE0, 0x36);
    form->run();
    EXPECT_EQ(marked(), 0) << "running: the program stands nowhere";

    form->breakProgram();
    idle(800);
    EXPECT_NE(marked(), 0) << "the break shows where it stopped";

    board.hangUp();
    idle(100);
    EXPECT_EQ(marked(), 0) << "the line is gone";
}

TEST_F(CurrentLine, GoesWhenAModuleIsOpened)
{
    stopAt(0xE0, 0x36);
    host.dialogAnswers.push_back(QString::fromStdString(sourcePath("examples/demo/demo.mod")));
    form->openModule();
    EXPECT_EQ(marked(), 0);
}

} // namespace
