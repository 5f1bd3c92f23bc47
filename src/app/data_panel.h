#pragma once

#include "module_declarations.h"
#include "session_snapshot.h"
#include "symbol_table.h"
#include "target_memory.h"

#include "canvas.h"

#include <QDockWidget>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ProgramImage;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QTreeWidgetItem;
class SourceGrid;

// The module's data the panels name things by: the listing's symbol table,
// the source's declarations, its image and its lines.
struct ModuleData
{
    SymbolTable symbols;
    ModuleDeclarations declarations;
    const ProgramImage* image = nullptr;
    const SourceGrid* grid = nullptr;
};

// The memory the session read for the panels, put together by address:
// the bytes as read now (the program's own where a breakpoint is planted),
// what the person saw of the same dumps before the action, and which bytes
// are a planted breakpoint's.
struct PanelMemory
{
    DumpedMemory now;
    DumpedMemory before;
    std::set<std::uint32_t> breakpointBytes;

    void add(const std::vector<std::pair<std::int32_t, Reading>>& readings);
    void add(std::int32_t start, const Reading& reading);
    // The bytes from `address` on, and the bytes seen before where a byte of
    // both is known (the bytes now elsewhere): changes are marked against it.
    std::vector<std::optional<std::uint8_t>> bytes(std::uint32_t address,
                                                   std::uint32_t count) const;
    std::vector<std::optional<std::uint8_t>> previous(std::uint32_t address,
                                                      std::uint32_t count) const;
    std::vector<bool> breakpoints(std::uint32_t address, std::uint32_t count) const;
};

// A dock panel of the program's data. It says which memory it wants read
// after every stop, and draws the session's snapshot.
class DataPanel : public QDockWidget
{
public:
    DataPanel(const char* title, const char* name, QWidget* parent);

    // The memory to read at every stop while the panel is open, first what
    // it wants first.
    virtual std::vector<AddressRange> wantedRanges() const { return {}; }
    // How many dumps of the stack from SP on it wants.
    virtual std::size_t stackDumps() const { return 0; }
    virtual void moduleChanged(const ModuleData& module) = 0;
    virtual void draw(const SessionSnapshot& snapshot) = 0;

    // Told when the memory the panel wants changed by the person's doing.
    std::function<void()> wantsChanged;
};

// The panel's body, laid out top to bottom, as its widget.
QVBoxLayout& panelBody(QDockWidget& panel);
// A control's name (objectName and accessible description) and its
// accessible name; the control.
template <typename Control>
Control* named(Control* control, const char* name, const char* accessible)
{
    nameControl(control, name);
    control->setAccessibleName(QString::fromUtf8(accessible));
    return control;
}
QPushButton* panelButton(QWidget* parent, const char* text, const char* name,
                         const char* accessible);
// A table of whole rows that the person selects and double-clicks, not edits.
QTableWidget* rowTable(QWidget* parent, const char* name, const char* accessible,
                       const QStringList& headers);
// The text of `item`, made where the table has none yet.
QTableWidgetItem& cellOf(QTableWidget& table, int row, int column);
// An address in hex, six digits (or `digits`).
QString hexAddress(std::uint32_t address, int digits = 6);
// Red and bold where a value changed, as the registers show it: a change
// reads without telling colours apart.
void showChanged(QTableWidgetItem& item, bool changed);
void showChanged(QTreeWidgetItem& item, int column, bool changed);
// A hex address as the person types one ("F600", "0F600h", "0xF600"); a
// name of the symbol table for any other text, or nothing.
std::optional<std::uint32_t> addressOfText(const QString& text, const SymbolTable& symbols);
