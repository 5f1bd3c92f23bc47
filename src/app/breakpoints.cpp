// Breakpoints: a double click on a source line sets or clears the
// breakpoint at its code address.
#include "breakpoints.h"

#include "breakpoint_table.h"
#include "main_window.h"
#include "monitor_io.h"
#include "poller.h"
#include "row_walks.h"

namespace {

constexpr int kMarkColumn = SourceGrid::kMarkColumn;

} // namespace

void setBreakpoint(TForm1& form, int row, std::int32_t address)
{
    WindowState& state = form.state();
    const std::size_t entry = freeBreakpointEntry(state.Breakpoints);
    if (entry == 0) {
        form.host().ShowMessage(QStringLiteral("too many breakpoints!"));
        return;
    }
    state.Breakpoints[entry].Address = address;
    state.Breakpoints[entry].WordReported = false;
    form.sourceGrid().setCell(kMarkColumn, row, "B");
    form.setPanelText(kBreakpointPanel, QStringLiteral("S"));

    // A breakpoint set again while the clear of the one before still waits
    // for its word: the board's breakpoint stays, and the word is this one's.
    if (state.PendingSavedWords.reattach(address, entry))
        return;
    const std::int32_t sent = sendFrame(form.link(), monitor::setBreakpointCommand(address));
    if (sent == 4)
        state.PendingSavedWords.expect(address, entry);
    else
        form.host().ShowMessage(QStringLiteral("Problem beim breakpoint"));
}

void clearBreakpoint(TForm1& form, std::size_t entry, std::int32_t address)
{
    WindowState& state = form.state();
    BreakpointEntry& breakpoint = state.Breakpoints[entry];
    breakpoint.Address = 0;
    if (state.PendingSavedWords.awaits(entry)) {
        // The word is still on its way; the clear goes out when it comes.
        state.PendingSavedWords.detach(entry);
    } else if (breakpoint.WordReported) {
        sendFrame(form.link(), monitor::clearBreakpointCommand(address, breakpoint.SavedWord));
    }
    // Without a reported word there is nothing that could be handed back:
    // sending another would write it into the program.
    breakpoint.WordReported = false;
    form.setPanelText(kBreakpointPanel, QStringLiteral("D"));

    for (const int row : markedRowsOfAddress(form.sourceGrid(), address))
        form.sourceGrid().setCell(kMarkColumn, row, {});
}

// Double click on a source line: set or clear the breakpoint at its address.
// A line without code has no address to stop at; it changes nothing.
void TForm1::StringGrid1DblClick()
{
    // A "B" report must not arrive while a dump is awaited: a reading under
    // way is let in first, and one that does not end sends nothing.
    if (!letPollerRunUntil(*this, [this] { return readingDone(*this); }))
        return;
    const int row = sourceGrid().selectedRow();
    const std::int32_t address = sourceGrid().addressOfRow(row);
    if (address == 0)
        return;
    if (const std::size_t entry = findBreakpoint(state().Breakpoints, address))
        clearBreakpoint(*this, entry, address);
    else
        setBreakpoint(*this, row, address);
}
