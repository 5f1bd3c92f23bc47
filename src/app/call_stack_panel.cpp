/*
 * Turns the stack bytes of a stopped program into a table of calls. A draw first checks that a
 * module is open, that the program stands at a reported IP and that the CPU dump is there; then it
 * takes SP and STKUN, gathers the bytes between them and has readCallStack find the frames. Each
 * outcome leaves a sentence that the note shows under its fixed explanation. The frames stay in
 * m_stack, where a double click looks up its line.
 */
#include "call_stack_panel.h"

#include "program_image.h"
#include "source_grid.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kFromStack = QStringLiteral(
    "The frames are read from the stack: every word from SP up that is the address just after "
    "a call in the module is taken as a return.");

} // namespace

CallStackPanel::CallStackPanel(QWidget* parent) : DataPanel("Call stack", "CallStackPanel", parent)
{
    QVBoxLayout& layout = panelBody(*this);
    m_table = rowTable(widget(), "CallStackView", "Calls that led to the IP",
                       {QStringLiteral("Procedure"), QStringLiteral("Line"),
                        QStringLiteral("Address"), QStringLiteral("On the stack at")});
    layout.addWidget(m_table, 1);
    m_note = named(new QLabel(kFromStack, widget()), "CallStackNote", "How the call stack is read");
    m_note->setWordWrap(true);
    layout.addWidget(m_note);

    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row < 0 || row >= static_cast<int>(m_stack.frames.size()))
            return;
        const int line = m_stack.frames[static_cast<std::size_t>(row)].line;
        if (line > 0 && lineChosen)
            lineChosen(line);
    });
}

void CallStackPanel::moduleChanged(const ModuleData& module)
{
    m_module = &module;
    // The old frames carry line numbers of the previous module's source, so they go at once
    // instead of waiting for the next draw.
    m_stack = {};
    m_table->setRowCount(0);
}

void CallStackPanel::draw(const SessionSnapshot& snapshot)
{
    // Being stopped is not enough: the IP is handed to readCallStack as the place where the
    // program stands, so it has to come from a report too.
    const bool standing = snapshot.state == SessionState::Stopped &&
                          snapshot.ipShown == SessionSnapshot::IpShown::Report;
    QString end;
    // Cleared before the checks, so that each branch that cannot read the stack ends with no
    // frames and thus an empty table.
    m_stack = {};
    if (!m_module || !m_module->image || !m_module->grid) {
        end = QStringLiteral("No module is open.");
    } else if (!standing) {
        end = QStringLiteral("The call stack is read when the program stops.");
    } else if (!snapshot.cpu.dump) {
        end = QStringLiteral("SP and STKUN are not read yet.");
    } else {
        const std::uint16_t sp = dumpWord(*snapshot.cpu.dump, kSpIndex);
        const std::uint16_t stkun = dumpWord(*snapshot.cpu.dump, kStkunIndex);
        PanelMemory memory;
        memory.add(snapshot.stackMemory);
        // The stack's bytes from SP on, as far as they were read in one run.
        std::vector<std::uint8_t> bytes;
        // With SP FBF0 and STKUN FC00 this wants 16 bytes. Where SP equals STKUN or lies above it
        // the result is 0; the plain unsigned difference would wrap to a huge count.
        const std::uint32_t want = stkun > sp ? std::uint32_t{stkun} - sp : 0;
        for (std::uint32_t k = 0; k < want; ++k) {
            const std::optional<std::uint8_t> byte = memory.now.byteAt(std::uint32_t{sp} + k);
            // Byte k of the list has to stand for address SP + k. Skipping a gap instead of
            // stopping would shift every later byte to a wrong address.
            if (!byte)
                break;
            bytes.push_back(*byte);
        }
        const StackState state{static_cast<std::uint32_t>(snapshot.ip), sp, stkun, bytes};
        m_stack =
            readCallStack(state, *m_module->image, m_module->symbols, *m_module->grid, kMostFrames);
        switch (m_stack.end) {
        case CallStack::End::StackTop:
            end = QStringLiteral("The stack was read from SP %1 to its top, STKUN %2.")
                      .arg(hexAddress(sp, 4), hexAddress(stkun, 4));
            break;
        case CallStack::End::Bound:
            end = QStringLiteral("The first %1 frames are shown; the stack goes on.")
                      .arg(kMostFrames);
            break;
        case CallStack::End::BytesMissing:
            end = QStringLiteral("The stack was read from SP %1 for %2 bytes; it goes on to "
                                 "STKUN %3.")
                      .arg(hexAddress(sp, 4))
                      .arg(bytes.size())
                      .arg(hexAddress(stkun, 4));
            break;
        }
    }
    m_note->setText(kFromStack + QLatin1Char('\n') + end);
    const int rows = static_cast<int>(m_stack.frames.size());
    m_table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const StackFrame& frame = m_stack.frames[static_cast<std::size_t>(row)];
        // A frame without a stack address was not found on the stack, so its last column says IP.
        // An unnamed procedure shows as a question mark, an unknown line as an empty cell.
        const QString texts[kColumnCount] = {
            frame.procedure.empty() ? QStringLiteral("?") : QString::fromStdString(frame.procedure),
            frame.line > 0 ? QString::number(frame.line) : QString(), hexAddress(frame.address),
            frame.stackAddress ? hexAddress(*frame.stackAddress, 4) : QStringLiteral("IP")};
        for (int column = 0; column < kColumnCount; ++column)
            cellOf(*m_table, row, column).setText(texts[column]);
    }
}
