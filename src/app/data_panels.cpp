/*
 * Owns the planning and drawing of the data panels between the window and the session. Each
 * snapshot from the presenter is drawn by the open panels, whose wanted ranges are then compared
 * with the dumps planned last. A difference leads to a new plan, at once after a person's action
 * or by timer after a drawing, and the session gets the new list. Hidden panels are neither drawn
 * nor planned for.
 */
#include "data_panels.h"

#include "breakpoints_panel.h"
#include "call_stack_panel.h"
#include "debugger_window.h"
#include "listing_scan.h"
#include "memory_panel.h"
#include "watches_panel.h"

#include <string>

namespace {

// Also the interval between tries while the session is busy.
constexpr int kReplanLaterMs = 10;

} // namespace

DataPanels::DataPanels(DebuggerWindow& window) : QObject(&window), m_window(window)
{
    // Image and grid are held by pointer into the window, so they need no renewing when a module
    // is opened; symbols and declarations are copies that `moduleOpened` replaces.
    m_module.image = &window.programImage();
    m_module.grid = &window.sourceGrid();
    m_module.symbols.found = false;
    m_watches = new WatchesPanel(window.host(), &window);
    m_memory = new MemoryPanel(window.host(), &window);
    m_callStack = new CallStackPanel(&window);
    m_breakpoints = new BreakpointsPanel(window.session(), &window);
    add(m_watches, Qt::RightDockWidgetArea);
    add(m_memory, Qt::BottomDockWidgetArea);
    add(m_callStack, Qt::RightDockWidgetArea);
    add(m_breakpoints, Qt::BottomDockWidgetArea);
    m_callStack->lineChosen = [this](int line) { goToLine(line); };
    m_breakpoints->lineChosen = [this](int line) { goToLine(line); };
    for (DataPanel* panel : m_panels)
        panel->moduleChanged(m_module);

    m_replan = window.host().CreateTimer();
    m_replan->setEnabled(false);
    m_replan->setInterval(kReplanLaterMs);
    m_replan->onTimer = [this] {
        // Switching off first makes the timer fire once per request. It also lets `replanLater`
        // below start it again, as that does nothing while the timer is on.
        m_replan->setEnabled(false);
        // The stop's reading reads what was planned when it comes to the
        // panels; a new place is read once it is done.
        if (m_window.session().sequenceUnderWay()) {
            replanLater();
            return;
        }
        plan(true);
    };
    window.presenter().drawPanels = [this](const SessionSnapshot& snapshot) { draw(snapshot); };
}

// The window's members (the presenter among them) are gone by the time its
// children are deleted: nothing of the window is touched here.
DataPanels::~DataPanels() = default;

void DataPanels::add(DataPanel* panel, Qt::DockWidgetArea area)
{
    // The order of adding is the order in which ranges are gathered, so the watches' dumps are
    // planned ahead of the memory window's.
    m_panels.push_back(panel);
    panel->wantsChanged = [this, panel] {
        if (!panel->isHidden())
            panel->draw(m_drawn);
        plan(true);
    };
    // A panel misses the drawings made while it was hidden, so on opening it first shows the last
    // snapshot kept. Closing it plans again too, which drops its dumps without a reading.
    m_window.addPanel(panel, area, nullptr, [this, panel](bool open) {
        if (open)
            panel->draw(m_drawn);
        plan(true);
    });
}

void DataPanels::moduleOpened(const ListingScan* scan)
{
    // Without a scan the table is emptied, so no names of the module before remain.
    m_module.symbols = scan ? readSymbolTable(*scan) : SymbolTable{};
    std::string source;
    const SourceGrid& grid = m_window.sourceGrid();
    // Row 0 is left out and each row ends with a newline, so line n of the text is row n of the
    // grid.
    for (int row = 1; row < grid.RowCount(); ++row) {
        source += grid.text(SourceGrid::kSourceColumn, row);
        source += '\n';
    }
    m_module.declarations = readModuleDeclarations(source);
    if (scan)
        markCodeSymbols(m_module.symbols, m_module.declarations.procedures, scan->mainStartLabel());
    for (DataPanel* panel : m_panels)
        panel->moduleChanged(m_module);
    // Planning comes after the panels know the new module and before the drawing, which then
    // compares their ranges with the new plan.
    plan(true);
    draw(m_window.session().snapshot());
}

void DataPanels::draw(const SessionSnapshot& snapshot)
{
    // The copy is kept for panels that open or change their wants between two drawings.
    m_drawn = snapshot;
    for (DataPanel* panel : m_panels)
        if (!panel->isHidden())
            panel->draw(snapshot);
    // A memory window that follows a register moved with it.
    std::vector<AddressRange> ranges;
    for (DataPanel* panel : m_panels)
        if (!panel->isHidden())
            for (const AddressRange& range : panel->wantedRanges())
                ranges.push_back(range);
    std::vector<std::int32_t> starts;
    for (const std::uint32_t start : plannedDumps(ranges))
        starts.push_back(static_cast<std::int32_t>(start));
    if (starts != m_starts)
        replanLater();
}

void DataPanels::replanLater()
{
    // A timer already running is left alone, so several drawings in a row end in one planning and
    // do not keep putting it off.
    if (!m_replan->isEnabled())
        m_replan->setEnabled(true);
}

bool DataPanels::plan(bool readNow)
{
    std::vector<AddressRange> ranges;
    std::size_t stackDumps = 0;
    for (DataPanel* panel : m_panels) {
        if (panel->isHidden())
            continue;
        for (const AddressRange& range : panel->wantedRanges())
            ranges.push_back(range);
        // One run of dumps from SP serves all panels, so the largest wish counts: 2 and 4 give 4,
        // not 6.
        stackDumps = std::max(stackDumps, panel->stackDumps());
    }
    std::vector<std::int32_t> starts;
    for (const std::uint32_t start : plannedDumps(ranges))
        starts.push_back(static_cast<std::int32_t>(start));
    // Worked out before the members are overwritten. With F600h and F620h planned, a new list of
    // F620h alone is a change but needs no reading; F620h and F640h does, for F640h.
    const bool more =
        stackDumps > m_stackDumps ||
        std::any_of(starts.begin(), starts.end(), [this](std::int32_t start) {
            return std::find(m_starts.begin(), m_starts.end(), start) == m_starts.end();
        });
    if (starts == m_starts && stackDumps == m_stackDumps)
        return false;
    // The new plan is stored before the session is called, so a drawing that comes out of the
    // reading compares with it and not with the old one.
    m_starts = starts;
    m_stackDumps = stackDumps;
    SessionEngine& session = m_window.session();
    session.setPanelReadings(m_starts, m_stackDumps);
    // Only what was not read yet calls for a reading.
    if (readNow && more)
        session.readPanels();
    return true;
}

void DataPanels::goToLine(int line)
{
    SourceGrid& grid = m_window.sourceGrid();
    // A line of 0 or past the last row leaves the selection where it is.
    if (line > 0 && line < grid.RowCount())
        grid.selectRow(line);
}
