// The disassembly view on the offscreen platform: the heading rows, the
// marks of the current instruction and of breakpoints, and the double
// click that asks for a breakpoint.
#include "disassembly_view.h"

#include <QBrush>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test gets its own image and view. The six bytes at E000 and the two at E010 list as seven
// rows, 0 to 6: heading 10, MOV, ADD, heading 11, RET, the gap, NOP. The tests count on this
// order.
class DisassemblyViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // MOV R1,#1 / ADD R2,#1 / RET at E000h, a gap, NOP at E010h.
        const std::uint8_t code[] = {0xE0, 0x11, 0x08, 0x21, 0xCB, 0x00};
        // The size of the array in bytes is also its count, so the loop fills E000 to E005 and
        // leaves E006 as the first address without code.
        for (std::uint32_t i = 0; i < sizeof code; ++i)
            image.set(0xE000 + i, code[i]);
        image.set(0xE010, 0xCC);
        image.set(0xE011, 0x00);
        view.resize(600, 400);
        view.setProgram(image, {{10, 0xE000, "Pattern := 1;"}, {11, 0xE004, "END Next;"}});
        view.show();
    }

    // Compares the whole text of a cell, from the top down, and gives the first match or -1. A
    // heading is found by its text in the address column, an instruction by the one in its own
    // column.
    int rowWithText(const QString& text, int column)
    {
        const DisassemblyModel& model = view.disassembly();
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.index(r, column).data().toString() == text)
                return r;
        return -1;
    }

    ProgramImage image;
    DisassemblyView view;
};

TEST_F(DisassemblyViewTest, ListsInstructionsUnderTheirSourceLinesAndSaysWhereNoCodeIs)
{
    const DisassemblyModel& model = view.disassembly();
    ASSERT_EQ(model.rowCount(), 7);
    const auto cell = [&](int r, int c) { return model.index(r, c).data().toString(); };
    EXPECT_EQ(cell(0, DisassemblyModel::kAddressColumn), "10: Pattern := 1;");
    EXPECT_EQ(view.columnSpan(0, DisassemblyModel::kAddressColumn), 3);
    EXPECT_EQ(cell(1, DisassemblyModel::kAddressColumn), "0E000");
    EXPECT_EQ(cell(1, DisassemblyModel::kBytesColumn), "E011");
    EXPECT_EQ(cell(1, DisassemblyModel::kInstructionColumn), "MOV R1,#1");
    EXPECT_EQ(cell(3, DisassemblyModel::kAddressColumn), "11: END Next;");
    EXPECT_EQ(cell(4, DisassemblyModel::kInstructionColumn), "RET");
    // The whole gap, E006 to E00F, takes one row, which carries the first address without code:
    // E000 plus six bytes.
    EXPECT_EQ(cell(5, DisassemblyModel::kAddressColumn), "0E006");
    EXPECT_EQ(cell(5, DisassemblyModel::kInstructionColumn), "no code in the image");
    EXPECT_EQ(cell(6, DisassemblyModel::kInstructionColumn), "NOP");
    EXPECT_EQ(view.objectName(), "DisassemblyView");
    EXPECT_EQ(view.accessibleDescription(), "DisassemblyView");
}

TEST_F(DisassemblyViewTest, MarksTheCurrentInstructionAsTheSourceGridMarksItsLine)
{
    const DisassemblyModel& model = view.disassembly();
    view.setCurrentAddress(0xE002);
    const int row = rowWithText("ADD R2,#1", DisassemblyModel::kInstructionColumn);
    EXPECT_EQ(model.currentRow(), row);
    const QModelIndex cell = model.index(row, DisassemblyModel::kInstructionColumn);
    EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 240, 160));
    EXPECT_TRUE(cell.data(Qt::AccessibleDescriptionRole).toString().startsWith("current instruction"));
    // The row above ADD is MOV, an instruction like it, so the description must be tied to the
    // current row alone.
    EXPECT_FALSE(model.index(row - 1, 1).data(Qt::AccessibleDescriptionRole).isValid());

    // An address inside an instruction marks it; one outside the image, nothing.
    view.setCurrentAddress(0xE003);
    EXPECT_EQ(model.currentRow(), row);
    // E008 lies within the gap, which has a row of its own in the list, and still no row becomes
    // current.
    view.setCurrentAddress(0xE008);
    EXPECT_EQ(model.currentRow(), -1);
}

TEST_F(DisassemblyViewTest, MarksBreakpointsAndAsksForOneOnADoubleClick)
{
    const DisassemblyModel& model = view.disassembly();
    view.setBreakpoints({0xE004});
    const int ret = rowWithText("RET", DisassemblyModel::kInstructionColumn);
    EXPECT_EQ(model.index(ret, DisassemblyModel::kMarkColumn).data().toString(), "B");
    EXPECT_EQ(model.index(ret - 2, DisassemblyModel::kMarkColumn).data().toString(), "");

    QSignalSpy asked(&view, &DisassemblyView::toggleBreakpointRequested);
    // An item view accepts a double click only on the index that was pressed before, so a single
    // click on the same spot goes first. The point is in the viewport's coordinates, as visualRect
    // gives it.
    const auto doubleClick = [&](int r) {
        const QPoint at = view.visualRect(model.index(r, DisassemblyModel::kInstructionColumn)).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(ret);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).value<std::uint32_t>(), 0xE004u);
    // Headings and the rows without code ask for nothing.
    doubleClick(rowWithText("11: END Next;", DisassemblyModel::kAddressColumn));
    doubleClick(rowWithText("no code in the image", DisassemblyModel::kInstructionColumn));
    // The count is still the one from RET: neither of the two later double clicks added a signal.
    EXPECT_EQ(asked.count(), 1);
}

} // namespace
