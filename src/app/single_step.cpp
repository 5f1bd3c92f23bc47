// Single step: from the current source line to the next one by code
// address, made of breakpoints and the run command. The first phase plants
// a temporary breakpoint on the next line and runs; the poller calls the
// second when the program has stopped again, which lifts it.
#include "main_window.h"

#include "breakpoint_table.h"
#include "breakpoints.h"
#include "handler_scope.h"
#include "poller.h"
#include "row_walks.h"

namespace {

// Lets the poller run until the board has reported the saved word of a
// breakpoint just set: at most six passes of 49 ms, at least one.
void waitForSavedWord(TForm1& form)
{
    for (int pass = 0; pass < 6; ++pass) {
        form.host().ProcessMessages();
        form.host().Sleep(49);
        if (form.state().BreakReported)
            break;
    }
}

// Phase 1: lift a user breakpoint on the current line, plant one on the next
// line with code, and run.
void startStep(TForm1& form)
{
    WindowState& state = form.state();
    SourceGrid& grid = form.sourceGrid();
    state.Stepping = true;
    int row = grid.selectedRow();
    const std::int32_t address = grid.addressOfRow(row);

    state.StepBreakRow = 0;
    if (findBreakpoint(state.Breakpoints, address) != 0) {
        // The mark stands on this row or a later one of the same address.
        // Without one, the breakpoint is lifted from this row and comes
        // back on it.
        row = markedRowFrom(grid, row).value_or(row);
        state.StepBreakRow = row;
        form.StringGrid1DblClick();
    }

    // A line without code starts the search for the next line at address 0:
    // the step goes to the next line that has code.
    if (const std::optional<int> next = nextRowAbove(grid, row, address)) {
        grid.selectRow(*next);
        const std::int32_t nextAddress = grid.addressOfRow(*next);
        if (findBreakpoint(state.Breakpoints, nextAddress) != 0) {
            // The breakpoint already there stops the program.
            state.StepStopAddr = 0;
        } else {
            state.StepStopAddr = nextAddress;
            state.BreakReported = false;
            form.StringGrid1DblClick();
            waitForSavedWord(form);
            if (!state.BreakReported)
                form.host().ShowMessage(QStringLiteral("Kein Wert 2!"));
        }
    }
    form.SpeedButton2Click();
}

// Lifts the temporary breakpoint at StepStopAddr, as the toggle would on its
// row. Where no row has that address any more, it is lifted by address; and
// a toggle that would set it (its planting failed) is not made, but for the
// message a full table gives.
void liftTemporaryBreakpoint(TForm1& form)
{
    WindowState& state = form.state();
    SourceGrid& grid = form.sourceGrid();
    if (const std::optional<int> row = firstRowNotBelow(grid, state.StepStopAddr))
        grid.selectRow(*row);
    if (const std::size_t entry = findBreakpoint(state.Breakpoints, state.StepStopAddr))
        clearBreakpoint(form, entry, state.StepStopAddr);
    else if (freeBreakpointEntry(state.Breakpoints) == 0)
        form.host().ShowMessage(QStringLiteral("too many breakpoints!"));
}

// Phase 2, when the program has stopped: the temporary breakpoint goes, and
// the lifted one comes back. The selection is put back after each.
void finishStep(TForm1& form)
{
    WindowState& state = form.state();
    SourceGrid& grid = form.sourceGrid();
    state.Stepping = false;
    const int row = grid.selectedRow();

    if (state.StepStopAddr != 0) {
        liftTemporaryBreakpoint(form);
        grid.selectRow(row);
        state.StepStopAddr = 0;
    }
    if (state.StepBreakRow != 0) {
        grid.selectRow(state.StepBreakRow);
        const std::int32_t address = grid.addressOfRow(state.StepBreakRow);
        if (findBreakpoint(state.Breakpoints, address) != 0)
            form.host().ShowMessage(QStringLiteral("breakpoint not deleted!"));
        form.StringGrid1DblClick();
        state.BreakReported = false;
        waitForSavedWord(form);
        if (!state.BreakReported)
            form.host().ShowMessage(QStringLiteral("Kein Wert 1!"));
        grid.selectRow(row);
        state.StepBreakRow = 0;
    }
}

} // namespace

void TForm1::SpeedButton3Click()
{
    HandlerScope scope(*this);
    // A step asks for a "B" report, which must not meet a dump on the way.
    if (!state().Stepping)
        letPollerRunUntil(*this, [this] { return readingDone(*this); });
    ShowLineClick();
    if (!state().Stepping)
        startStep(*this);
    else
        finishStep(*this);
}
