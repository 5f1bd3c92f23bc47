// The disassembly beside the source, in the window on the virtual clock
// against the in-process board: it follows the IP, and a double click on
// an instruction sets and clears a breakpoint in the one table of 20.
#include "connected_window.h"

#include "bytes_matcher.h"
#include "disassembly_view.h"

#include <QToolButton>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAre;

class DisassemblyWindowTest : public ConnectedWindow
{
protected:
    DisassemblyModel& model() { return form->disassemblyView->disassembly(); }
    QString markAt(std::uint32_t address)
    {
        const int row = model().rowOfAddress(address);
        return model().data(model().index(row, DisassemblyModel::kMarkColumn), Qt::DisplayRole)
            .toString();
    }
};

TEST_F(DisassemblyWindowTest, ABreakpointOnAnInstructionStopsTheBoardAndGoesWithItsWord)
{
    form->disassemblyButton->click();
    ASSERT_TRUE(form->disassemblyView->isVisibleTo(form.get()));
    ASSERT_GT(model().rowCount(), 40) << "the demo's instructions";
    const std::uint16_t programWord = board.memory().wordAt(0xE01E);

    // CALLR Delay at E01E: no source line starts there.
    emit form->disassemblyView->toggleBreakpointRequested(0xE01E);
    EXPECT_THAT(takeWrites(), ElementsAre(BytesAre(Bytes{0x42, 0x00, 0xE0, 0x1E})));
    idle(200);
    EXPECT_EQ(markAt(0xE01E), "B");
    EXPECT_NE(findBreakpoint(form->session().breakpoints(), 0xE01E), 0u);

    form->runButton->click();
    idle(1000);
    EXPECT_EQ(form->ipEdit->text(), "E01E");
    EXPECT_EQ(form->stopReasonLabel->text(), "Breakpoint");
    EXPECT_EQ(model().currentRow(), model().rowOfAddress(0xE01E)) << "the IP's instruction";

    takeWrites();
    emit form->disassemblyView->toggleBreakpointRequested(0xE01E);
    const std::vector<Bytes> writes = takeWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 4), (Bytes{0x45, 0x00, 0xE0, 0x1E}));
    idle(10);
    EXPECT_EQ(board.memory().wordAt(0xE01E), programWord) << "the program's own word";
    EXPECT_EQ(markAt(0xE01E), "");
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join(" | ").toStdString();
}

} // namespace
