// Opening a module: the source text into the grid, the listing's addresses
// beside it, and the source line of the instruction pointer.
#include "main_window.h"

#include "hex_text.h"
#include "listing_scan.h"
#include "module_paths.h"
#include "row_walks.h"
#include "source_grid_model.h"
#include "text_lines.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kMarkColumn = SourceGrid::kMarkColumn;
constexpr int kAddressColumn = SourceGrid::kAddressColumn;
constexpr int kSourceColumn = SourceGrid::kSourceColumn;

// Scrolls the source grid so that `row` has lines above and below it.
void keepInViewWithRoom(TForm1& form, int row)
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
std::optional<FileError> showModuleSource(TForm1& form, TextFile source)
{
    form.state().MainStartLabel.clear();
    form.state().MainStartAddr.clear();
    // The new module's program has not stopped anywhere yet.
    form.clearCurrentLine();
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

// Applies one listing line to the grid, the start-address texts, the IP box
// and the text for status panel 0, which the caller shows once at the end:
// a listing may hold many start-address lines, each adding to the text.
void applyListingLine(TForm1& form, const ListingLine& listed, std::string& startPanel)
{
    WindowState& state = form.state();
    switch (listed.kind) {
    case ListingLineKind::StartLabel:
        state.MainStartLabel = listed.text;
        startPanel = "Startaddress: " + state.MainStartLabel;
        break;
    case ListingLineKind::Address:
        // A number that names no row of the grid is ignored, as is one that
        // does not convert: setCell writes nothing outside the grid.
        if (listed.lineNumber)
            form.sourceGrid().setCell(kAddressColumn, *listed.lineNumber, listed.text);
        break;
    case ListingLineKind::StartAddress:
        state.MainStartAddr = listed.text;
        form.session().showStartAddress();
        startPanel += ' ';
        startPanel += listed.text;
        break;
    case ListingLineKind::Other:
        break;
    }
}

// Reads the listing up to and including the line that holds the symbol
// table's title, line by line as it comes: the listing is never held whole.
// The rest is read only to learn whether the file reads to its end.
std::optional<FileError> readListing(TForm1& form, const std::string& listingFile)
{
    TextLineReader listing(listingFile);
    if (!listing.isOpen())
        return listing.failure();
    std::string startPanel = form.panelText(kStartPanel).toStdString();
    std::string_view line;
    while (listing.nextLine(line)) {
        const ListingLine listed = readListingLine(line, form.state().MainStartLabel);
        applyListingLine(form, listed, startPanel);
        if (listed.endsScan) {
            listing.skipToEnd();
            break;
        }
    }
    form.setPanelText(kStartPanel, QString::fromStdString(startPanel));
    return listing.failure();
}

// Shows the opened source and the listing's addresses beside it. The view is
// told of the whole change once, at the end, before the message that says
// why the open stopped early, if it did.
std::optional<QString> showModule(TForm1& form, TextFile source, const std::string& modulePath,
                                  const std::string& listingFile)
{
    SourceGridModel::Batch batch(form.sourceGridModel());
    if (const std::optional<FileError> failure = showModuleSource(form, std::move(source)))
        return cannotReadText(*failure);
    form.sourceGrid().setCell(kSourceColumn, 0, modulePath);
    // What was shown belongs to the program of the module before.
    form.clearProgramPicture();

    if (!fileExists(listingFile)) {
        // Without its listing the text is no module the debugger knows:
        // nothing of the module before (its start address, the IP) may stand
        // beside it as if it were this one's.
        form.setPanelText(kStartPanel, QString());
        form.session().setIpText("00000");
        return QString::fromStdString(listingFile) + QStringLiteral(" not found!");
    }
    if (const std::optional<FileError> failure = readListing(form, listingFile))
        return cannotReadText(*failure);
    return std::nullopt;
}

} // namespace

// Open: shows the chosen module's source with each line's code address from
// the listing beside it, and makes the module ready for connecting.
void TForm1::SpeedButton1Click()
{
    if (!session().mayOpenModule())
        return;
    const std::optional<QString> chosen = host().ExecuteOpenDialog(openDialog, this);
    if (!chosen)
        return;
    const std::string sourceFile = chosen->toStdString();
    const std::string modulePath = modulePathOf(sourceFile);
    const std::string listingFile = listingPathOf(modulePath);

    TextFile source = readTextFile(sourceFile);
    if (!source.opened) {
        host().ShowMessage(cannotReadText(*source.failure));
        return;
    }
    const std::optional<QString> failure =
        showModule(*this, std::move(source), modulePath, listingFile);
    // The machine code shown and stepped through is the new module's.
    loadProgramImage();
    if (failure) {
        host().ShowMessage(*failure);
        return;
    }

    if (const std::optional<int> startRow =
            firstRowWithAddressText(sourceGrid(), state().MainStartAddr)) {
        sourceGrid().selectRow(*startRow);
        keepInViewWithRoom(*this, *startRow);
    }
    connectButton->setEnabled(true);
    // The breakpoints planted for the module before come out of the program.
    session().moduleReplaced();
    portBox->setEditText(QStringLiteral("COM1"));
}

// Selects the source line that holds the instruction pointer shown in the
// IP box, also where the listing's lines do not stand in address order.
void TForm1::ShowLineClick()
{
    const std::int32_t ip = HexToInt(session().ipText());
    sourceGrid().selectRow(currentLineOfAddress(sourceGrid(), ip));
    showCurrentLine(sourceGrid().selectedRow());
    keepInViewWithRoom(*this, sourceGrid().selectedRow());
}
