// Opening a module: the source text into the grid, the listing's addresses
// beside it, and the source line of the instruction pointer.
#include "module_opener.h"

#include "data_panels.h"
#include "debugger_window.h"
#include "program_panels.h"
#include "session_presenter.h"

#include "hex_text.h"
#include "listing_scan.h"
#include "module_paths.h"
#include "row_walks.h"
#include "source_grid_model.h"
#include "bootstrap_download.h"
#include "program_image.h"
#include "text_lines.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr int kMarkColumn = SourceGrid::kMarkColumn;
constexpr int kAddressColumn = SourceGrid::kAddressColumn;
constexpr int kSourceColumn = SourceGrid::kSourceColumn;

// Scrolls the source grid so that `row` has lines above and below it.
void keepInViewWithRoom(DebuggerWindow& form, int row)
{
    if (auto* view = qobject_cast<SourceGridView*>(form.sourceView))
        view->scrollToRowWithRoom(row - 1);
}

QString cannotReadText(const FileError& failure)
{
    return QString::fromStdString(failure.message());
}

// Puts the module source into column 2, one line per row, growing the grid
// as needed, and clears what the previous module left: the rest of the
// source column, every address and every breakpoint mark. A read that failed
// part of the way keeps the lines read whole so far and stops there.
std::optional<FileError> showModuleSource(DebuggerWindow& form, TextFile source)
{
    form.moduleStart() = ModuleStart{};
    // The new module's program has not stopped anywhere yet.
    form.presenter().clearCurrentLine();
    SourceGrid& grid = form.sourceGrid();
    grid.setSourceLines(std::move(source.lines));
    if (source.failure)
        return source.failure;

    // One row more on every open keeps the last row empty: the row walks
    // stop before it.
    grid.addRow();
    grid.clearColumn(kAddressColumn);
    grid.clearColumn(kMarkColumn);
    return std::nullopt;
}

// The module's listing, read and scanned on a thread of its own while this
// thread reads the source and the view makes its rows, the larger part of a
// first open. Where no thread can be started, the listing is read when its
// result is asked for. Left unused, the reading is stopped and waited for.
class ListingReadAhead
{
public:
    explicit ListingReadAhead(std::string path) : m_path(std::move(path))
    {
        try {
            m_thread = std::jthread([this](std::stop_token stop) {
                // What the reading throws (no memory left) is thrown again
                // where the result is asked for, as if it were read there.
                try {
                    m_scan = ListingScan::read(m_path, stop);
                } catch (...) {
                    m_thrown = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            m_readHere = true;
        }
    }

    const ListingScan& result()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_thrown)
            std::rethrow_exception(std::exchange(m_thrown, nullptr));
        if (std::exchange(m_readHere, false))
            m_scan = ListingScan::read(m_path);
        return m_scan;
    }

private:
    const std::string m_path;
    ListingScan m_scan;
    bool m_readHere = false;
    std::exception_ptr m_thrown;
    // Last: it stops and ends before the members it writes go.
    std::jthread m_thread;
};

// Applies the listing to the grid, the start-address texts, the IP box and
// status panel 0.
void applyListing(DebuggerWindow& form, const ListingScan& listing)
{
    SourceGridModel::CellBatch cells(form.sourceGridModel());
    // A number that names no row of the grid is ignored: nothing is written
    // outside the grid.
    form.sourceGrid().setAddresses(
        [&listing](const auto& write) { listing.forEachAddress(write); });
    form.moduleStart() = ModuleStart{listing.mainStartLabel(), listing.mainStartAddr()};
    form.session().setStartAddress(HexToInt(listing.mainStartAddr()));
    if (listing.foundStartAddress())
        form.session().showStartAddress();
    if (listing.startPanel())
        form.setPanelText(kStartPanel, QString::fromStdString(*listing.startPanel()));
}

// Shows the opened source and the listing's addresses beside it. The view is
// told of the new rows once, while the listing may still be read, and of the
// addresses once they are in, before the message that says why the open
// stopped early, if it did.
std::optional<QString> showModule(DebuggerWindow& form, TextFile source, const std::string& modulePath,
                                  const std::string& listingFile, ListingReadAhead& listing)
{
    {
        SourceGridModel::Batch batch(form.sourceGridModel());
        if (const std::optional<FileError> failure = showModuleSource(form, std::move(source)))
            return cannotReadText(*failure);
        form.sourceGrid().setCell(kSourceColumn, 0, modulePath);
        // What was shown belongs to the program of the module before.
        form.session().clearPicture();

        if (!fileExists(listingFile)) {
            // Without its listing the text is no module the debugger knows:
            // nothing of the module before (its start address, the IP) may
            // stand beside it as if it were this one's.
            form.setPanelText(kStartPanel, QString());
            form.session().showNoAddress();
            form.dataPanels().moduleOpened(nullptr);
            return QString::fromStdString(listingFile) + QStringLiteral(" not found!");
        }
    }
    const ListingScan& scan = listing.result();
    applyListing(form, scan);
    form.dataPanels().moduleOpened(&scan);
    if (scan.failure())
        return cannotReadText(*scan.failure());
    return std::nullopt;
}

// Reads the module's image from its .hex, once, for the disassembly and the
// steps that follow the program; an image that cannot be read leaves both
// without one.
void loadProgramImage(DebuggerWindow& form)
{
    ProgramImage& image = form.programImage();
    image = ProgramImage();
    const std::string modulePath = form.sourceGrid().modulePath();
    if (!modulePath.empty()) {
        const FileContent hex = readWholeFile(modulePath + ".hex");
        if (!hex.failure) {
            const std::string_view text(reinterpret_cast<const char*>(hex.bytes.data()),
                                        hex.bytes.size());
            ProgramImageReading reading = readProgramImage(text);
            if (reading.error.empty())
                image = std::move(reading.image);
        }
    }
    form.programPanels().imageChanged();
    form.presenter().drawProgramPanels();
}

} // namespace

ModuleOpener::ModuleOpener(DebuggerWindow& window) : m_window(window) {}

// Open: shows the chosen module's source with each line's code address from
// the listing beside it, and makes the module ready for connecting.
void ModuleOpener::open(const std::optional<QString>& path)
{
    DebuggerWindow& form = m_window;
    if (!form.session().mayOpenModule())
        return;
    const std::optional<QString> chosen =
        path ? path : form.host().ExecuteOpenDialog(form.openDialog, &form);
    if (!chosen)
        return;
    const std::string sourceFile = chosen->toStdString();
    const std::string modulePath = modulePathOf(sourceFile);
    const std::string listingFile = listingPathOf(modulePath);
    ListingReadAhead listing(listingFile);

    TextFile source = readTextFile(sourceFile);
    if (!source.opened) {
        form.host().ShowMessage(cannotReadText(*source.failure));
        return;
    }
    const std::optional<QString> failure =
        showModule(form, std::move(source), modulePath, listingFile, listing);
    form.showModuleTitle(*chosen);
    // The breakpoints planted for the module before come out of the program,
    // with the words of its image where the board never sent them; the
    // machine code shown and stepped through is the new module's.
    form.session().moduleReplaced();
    loadProgramImage(form);
    if (failure) {
        form.host().ShowMessage(*failure);
        return;
    }

    if (const std::optional<int> startRow =
            firstRowWithAddressText(form.sourceGrid(), form.moduleStart().addressText)) {
        form.sourceGrid().selectRow(*startRow);
        keepInViewWithRoom(form, *startRow);
    }
    form.connectButton->setEnabled(true);
    form.portBox->setEditText(QStringLiteral("COM1"));
    form.rememberModule(*chosen);
}
