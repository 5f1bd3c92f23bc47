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
#include "target_link.h"

namespace {

// Lets the poller run until the board has reported the saved word of a
// breakpoint just set: at most six passes of 49 ms, at least one. False when
// the line went away meanwhile (the poller has said so already).
bool waitForSavedWord(TForm1& form)
{
    for (int pass = 0; pass < 6; ++pass) {
        form.host().ProcessMessages();
        form.host().Sleep(49);
        if (!form.link().TargetOpen)
            return false;
        if (form.state().BreakReported)
            break;
    }
    return true;
}

// The line went away in the middle of a step: nothing more is sent, and the
// window is left as the poller put it, not connected.
void abandonStep(TForm1& form)
{
    WindowState& state = form.state();
    state.Stepping = false;
    state.StepStopAddr = 0;
    state.StepBreakRow = 0;
}

// Plants the step's temporary breakpoint at `address` from `row` and waits
// for its saved word. False when the line went away meanwhile: the step is
// over then.
bool plantTemporaryBreakpoint(TForm1& form, int row, std::int32_t address)
{
    WindowState& state = form.state();
    state.StepStopAddr = address;
    state.BreakReported = false;
    setBreakpoint(form, row, address);
    if (!waitForSavedWord(form)) {
        abandonStep(form);
        return false;
    }
    if (!state.BreakReported)
        form.host().ShowMessage(QStringLiteral("Kein Wert 2!"));
    return true;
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
    if (const std::size_t entry = findBreakpoint(state.Breakpoints, address)) {
        // The mark stands on this row or a later one of the same address.
        // Without one, the breakpoint is lifted from this row and comes
        // back on it.
        row = markedRowFrom(grid, row).value_or(row);
        state.StepBreakRow = row;
        clearBreakpoint(form, entry, address);
    }

    // A line without code starts the search for the next line at address 0:
    // the step goes to the next line that has code.
    if (const std::optional<int> next = nextRowAbove(grid, row, address)) {
        grid.selectRow(*next);
        const std::int32_t nextAddress = grid.addressOfRow(*next);
        if (findBreakpoint(state.Breakpoints, nextAddress) != 0) {
            // The breakpoint already there stops the program.
            state.StepStopAddr = 0;
        } else if (!plantTemporaryBreakpoint(form, *next, nextAddress)) {
            return;
        }
    }
    form.SpeedButton2Click();
}

// Lifts the temporary breakpoint at StepStopAddr, selecting the row the
// toggle would act on. Where no row has that address any more, it is lifted
// by address; and where its planting failed there is nothing to lift, but
// for the message a full table gives.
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
        const int breakRow = state.StepBreakRow;
        grid.selectRow(breakRow);
        const std::int32_t address = grid.addressOfRow(breakRow);
        if (const std::size_t entry = findBreakpoint(state.Breakpoints, address)) {
            // Set again meanwhile: the toggle takes it off.
            form.host().ShowMessage(QStringLiteral("breakpoint not deleted!"));
            clearBreakpoint(form, entry, address);
        } else if (address != 0) {
            setBreakpoint(form, breakRow, address);
        }
        state.BreakReported = false;
        if (!waitForSavedWord(form)) {
            abandonStep(form);
            return;
        }
        if (!state.BreakReported)
            form.host().ShowMessage(QStringLiteral("Kein Wert 1!"));
        grid.selectRow(row);
        state.StepBreakRow = 0;
    }
}

// Nothing else may be awaited when a step's "B" report is.
bool readyForStep(TForm1& form)
{
    return letPollerRunUntil(form,
                             [&form] { return readingDone(form) && savedWordsDone(form); }) &&
           form.link().TargetOpen;
}

} // namespace

void TForm1::SpeedButton3Click()
{
    HandlerScope scope(*this);
    // A step asks for "B" reports, which must not meet a dump or another
    // breakpoint's report on the way.
    if (!state().Stepping && !readyForStep(*this))
        return;
    ShowLineClick();
    if (!state().Stepping)
        startStep(*this);
    else
        finishStep(*this);
}

// Run to the selected line: a step whose temporary breakpoint stands on that
// line rather than the next one. It is planted, the program runs, and at
// the next stop, wherever it is, the step's second phase lifts it again. A
// user breakpoint already on the line stops the program by itself.
void TForm1::RunToLineClick()
{
    HandlerScope scope(*this);
    if (state().State != SessionState::Stopped && state().State != SessionState::Loaded)
        return;
    if (!readyForStep(*this))
        return;
    WindowState& session = state();
    const int row = sourceGrid().selectedRow();
    const std::int32_t address = sourceGrid().addressOfRow(row);
    if (address == 0)
        return;
    if (findBreakpoint(session.Breakpoints, address) == 0) {
        if (freeBreakpointEntry(session.Breakpoints) == 0) {
            host().ShowMessage(QStringLiteral("All %1 breakpoints are in use; clear one to run "
                                              "to this line.")
                                   .arg(kBreakpointCount));
            return;
        }
        session.Stepping = true;
        session.StepBreakRow = 0;
        if (!plantTemporaryBreakpoint(*this, row, address))
            return;
    }
    SpeedButton2Click();
}
