// Opening a module and showing the IP's source line, driven through the
// window with the open dialog answered by the virtual host.
#include "hex_text.h"
#include "disassembly_view.h"
#include "row_name.h"
#include "serial_port.h"
#include "source_grid_model.h"
#include "system_text.h"
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds the path only and does not check that the file exists, so tests also use it for a listing
// that is absent and for the extensionless name shown in the title row.
std::string fixture(const std::string& name)
{
    // A set variable wins over the compiled-in default. getenv gives null when it is unset, and a
    // std::string must not be built from null.
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    return std::string(root ? root : TARVIK_SOURCE_DIR_DEFAULT) + "/tests/app/fixtures/" + name;
}

// Drives the window's open through the virtual host's queued dialog answers. Temporary files go
// into one folder per test, made on first use, so tests that need only fixtures touch no disk.
class ModuleFilesTest : public WindowFixtureOf<SerialPort>
{
protected:
    void TearDown() override
    {
        // An empty path means dir() was never called, so there is nothing to remove.
        if (m_dir.empty())
            return;
        // The overloads taking an error code report through it instead of throwing, so a failed
        // cleanup does not fail the test.
        std::error_code ignored;
        // Removing entries needs write and search rights on the folder, so the owner's rights are
        // added back before remove_all.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    // Chooses `path` in the open dialog and clicks Open.
    void open(const std::string& path)
    {
        host.dialogAnswers.push_back(QString::fromStdString(path));
        form->openModule();
        // A leftover answer would mean that the dialog was never asked, and the next open would
        // then take the wrong path.
        ASSERT_TRUE(host.dialogAnswers.empty());
    }

    // Goes through the session, not the edit field: the text is turned into a number first, so
    // "E02A" and "0E02A" name the same address.
    void showLine(const char* ip)
    {
        form->session().setIp(HexToInt(ip));
        form->selectIpLine();
    }

    // A folder of this test's own, removed at its end.
    const fs::path& dir()
    {
        if (m_dir.empty()) {
            // mkdtemp replaces the six X in place, so the pattern must be a writable string, and
            // it holds the real folder name afterwards.
            std::string pattern = (fs::temp_directory_path() / "module_files_XXXXXX").string();
            // EXPECT is needed here because the ASSERT macros return without a value, which a
            // function returning a reference cannot do.
            EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
            m_dir = pattern;
        }
        return m_dir;
    }

    // The name may contain folders, as in "x.mod/a.lst"; they are created first. Returns the full
    // path, ready to be passed to open().
    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path path = dir() / name;
        fs::create_directories(path.parent_path());
        // Binary mode keeps CR, LF and zero bytes exactly as given. The stream is a temporary, so
        // the file is flushed and closed at the end of this statement, before anyone opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // A module of `lines` lines ("line 1", ...) with an empty listing.
    std::string module(const std::string& name, int lines)
    {
        std::string text;
        for (int n = 1; n <= lines; ++n)
            text += "line " + std::to_string(n) + "\n";
        // The listing has to exist, even if empty, or the open would stop with the "not found!"
        // message. It shares the module's name and folder.
        write(name + ".lst", "");
        return write(name + ".mod", text);
    }

    // Grid layout used throughout: column 0 holds marks, 1 addresses, 2 source text. Row 0 is the
    // title, so source line n stands in row n.
    const SourceGrid& grid() const { return form->sourceGrid(); }
    std::string address(int row) const { return grid().cell(1, row); }
    std::string source(int row) const { return grid().cell(2, row); }
    QString panel0() const { return form->panelText(kStartPanel); }

    // Everything a failed or partial open must leave alone.
    void expectNotReadyToConnect()
    {
        // A complete open enables the button and sets the port to COM1. Tests that have already
        // opened a module must put both back before the open they examine, or this check would see
        // the earlier success.
        EXPECT_FALSE(form->connectButton->isEnabled());
        EXPECT_EQ(form->portBox->currentText(), "/dev/ttyS0");
    }

private:
    fs::path m_dir;
};

TEST_F(ModuleFilesTest, CancelledDialogChangesNothing)
{
    // No answer is queued, which the virtual host treats as a cancelled dialog.
    form->openModule();
    EXPECT_EQ(host.lastDialog.Filter, "*.mod|*.mod");
    EXPECT_EQ(host.lastDialog.DefaultExt, ".mod");
    EXPECT_EQ(grid().RowCount(), 25);
    EXPECT_EQ(source(0), "");
    EXPECT_EQ(form->ipEdit->text(), "00000");
    EXPECT_TRUE(host.messages.isEmpty());
    expectNotReadyToConnect();
}

// --- The grid's growth over repeated opens -------------------------------

struct GrowthCase
{
    const char* name;
    // The two vectors run in parallel: rowCounts[i] is the grid's row count after opening a module
    // of moduleLines[i] lines, on top of the opens before it.
    std::vector<int> moduleLines;
    std::vector<int> rowCounts;
};

// Failures name the row of the table.
void PrintTo(const GrowthCase& row, std::ostream* out)
{
    *out << row.name;
}

class GridGrowth : public ModuleFilesTest, public testing::WithParamInterface<GrowthCase>
{
};

// Opens the modules one after the other in the same window, so each step starts from the rows the
// previous ones left.
TEST_P(GridGrowth, NeverShrinksAndKeepsTheLastRowEmpty)
{
    const GrowthCase& c = GetParam();
    for (std::size_t i = 0; i < c.moduleLines.size(); ++i) {
        const int lines = c.moduleLines[i];
        open(module("m" + std::to_string(i), lines));
        ASSERT_EQ(grid().RowCount(), c.rowCounts[i]) << "after open " << i + 1;
        for (int row = 1; row <= lines; ++row)
            ASSERT_EQ(source(row), "line " + std::to_string(row));
        // Covers rows left by a longer module too: after 40 lines and then 3, rows 4 to 40 held
        // text and must be empty again.
        for (int row = lines + 1; row < grid().RowCount(); ++row)
            ASSERT_EQ(source(row), "") << "row " << row << " after open " << i + 1;
        // The view shows the lines and the one empty row after them, not
        // the rows an earlier, longer module left.
        EXPECT_EQ(form->sourceGridModel().rowCount(), lines + 1);
    }
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join('\n').toStdString();
}

// The counts follow one rule: the larger of the present rows and lines + 1, plus one. The grid
// starts at 25, so 24 lines give 25 + 1 = 26 and 25 lines give 26 + 1 = 27. After 40 lines (42
// rows), a module of 3 still adds one, giving 43.
INSTANTIATE_TEST_SUITE_P(ModuleFiles, GridGrowth,
                         testing::Values(GrowthCase{"EmptyModule", {0}, {26}},
                                         GrowthCase{"ShortModuleTwice", {3, 3}, {26, 27}},
                                         GrowthCase{"FillsTheGrid", {24}, {26}},
                                         GrowthCase{"OneLineMoreThanFits", {25}, {27}},
                                         GrowthCase{"LongModule", {40}, {42}},
                                         GrowthCase{"LongThenShort", {40, 3}, {42, 43}},
                                         GrowthCase{"ShortThenLong", {3, 40, 40}, {26, 42, 43}}),
                         RowName());

TEST_F(ModuleFilesTest, EveryOpenClearsAddressesAndMarks)
{
    open(fixture("code_lines.mod"));
    SourceGrid& cells = form->sourceGrid();
    cells.setCell(0, 5, "B");
    cells.setCell(1, 30, "0F000");
    cells.setCell(0, 30, "B");
    // This module's listing is empty, so an address or mark found afterwards can only come from
    // before the open.
    open(module("plain", 2));
    for (int row = 1; row < grid().RowCount(); ++row) {
        EXPECT_EQ(address(row), "") << row;
        EXPECT_EQ(grid().cell(0, row), "") << row;
    }
}

// --- The listing ----------------------------------------------------------

TEST_F(ModuleFilesTest, AddressLinesFillTheAddressColumn)
{
    // Starts away from the expected row, so the check on row 2 below proves that the open moved
    // the selection.
    form->sourceGrid().selectRow(10);
    open(fixture("code_lines.mod"));

    // The title row shows the module's path without its extension.
    EXPECT_EQ(source(0), fixture("code_lines"));
    // Indexed by grid row. Entry 0 is a filler that the loop skips; the title row is checked
    // separately.
    const std::vector<std::string> addresses = {"",      "0DFF0", "",      "", "",
                                                "0E000", "0E008", "0E00C", "", ""};
    for (int row = 1; row < static_cast<int>(addresses.size()); ++row)
        EXPECT_EQ(address(row), addresses[static_cast<std::size_t>(row)]) << "row " << row;
    EXPECT_EQ(address(0), "00000") << "line number 0 names the title row";
    EXPECT_EQ(source(1), "MODULE Lines;");
    EXPECT_EQ(source(8), "END Lines.");

    // Without a start label the start row is the first row without address.
    EXPECT_EQ(form->moduleStart().label, "");
    EXPECT_EQ(form->moduleStart().addressText, "");
    // Row 1 has the address 0DFF0, so row 2 is the first one without.
    EXPECT_EQ(grid().selectedRow(), 2);
    EXPECT_EQ(form->ipEdit->text(), "00000");
    EXPECT_EQ(panel0(), "");

    EXPECT_TRUE(form->connectButton->isEnabled());
    EXPECT_EQ(form->portBox->currentText(), "COM1");
    EXPECT_TRUE(host.messages.isEmpty());
}

// With two start addresses the panel lists both, but the later one, 0E010, becomes the start
// address, the IP and the selected row. The label keeps its leading blank.
TEST_F(ModuleFilesTest, StartLabelAndTwoStartAddresses)
{
    open(fixture("start_label.mod"));
    EXPECT_EQ(form->moduleStart().label, " main");
    EXPECT_EQ(form->moduleStart().addressText, "0E010");
    EXPECT_EQ(form->ipEdit->text(), "0E010");
    EXPECT_EQ(panel0(), "Startaddress:  main 0E004 0E010");
    EXPECT_EQ(address(1), "0E000");
    EXPECT_EQ(address(2), "0E004");
    EXPECT_EQ(address(3), "0E010");
    EXPECT_EQ(grid().selectedRow(), 3);
}

TEST_F(ModuleFilesTest, NothingAfterTheSymbolTableTitleIsRead)
{
    open(fixture("symbol_table.mod"));
    EXPECT_EQ(form->moduleStart().label, " main");
    EXPECT_EQ(form->moduleStart().addressText, "0E000");
    EXPECT_EQ(panel0(), "Startaddress:  main 0E000");
    EXPECT_EQ(address(3), "0E000");
    EXPECT_EQ(address(2), "") << "an address line after the title";
    EXPECT_EQ(grid().selectedRow(), 3);
}

// Only row 3 gets an address. The loop includes row 0, so a bad number must not reach the title
// row either, and the open still completes without a message.
TEST_F(ModuleFilesTest, LineNumbersThatNameNoRowAreIgnored)
{
    open(fixture("bad_numbers.mod"));
    ASSERT_EQ(grid().RowCount(), 26);
    EXPECT_EQ(address(3), "0E000");
    for (int row = 0; row < grid().RowCount(); ++row) {
        if (row != 3) {
            EXPECT_EQ(address(row), "") << "row " << row;
        }
    }
    EXPECT_TRUE(form->connectButton->isEnabled());
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(ModuleFilesTest, MissingListingShowsTheSourceAndStops)
{
    open(fixture("start_label.mod"));
    // The first open succeeded, so its effects on button and port are undone by hand; otherwise
    // the final check could not tell which open caused them.
    form->connectButton->setEnabled(false);
    form->portBox->setEditText(QStringLiteral("/dev/ttyS0"));
    form->sourceGrid().setCell(0, 2, "B");

    open(fixture("no_listing.mod"));
    ASSERT_EQ(host.messages,
              QStringList{QString::fromStdString(fixture("no_listing.lst")) + " not found!"});
    // The source is already in the grid when the listing turns out to be missing, so title and
    // text are the new module's.
    EXPECT_EQ(source(0), fixture("no_listing"));
    EXPECT_EQ(source(1), "MODULE Alone;");
    EXPECT_EQ(source(3), "");
    EXPECT_EQ(address(1), "");
    EXPECT_EQ(address(3), "");
    EXPECT_EQ(grid().cell(0, 2), "");
    EXPECT_EQ(form->moduleStart().label, "");
    EXPECT_EQ(form->moduleStart().addressText, "");
    // Nothing of the module before stands beside the text as if it were
    // this one's: no start address, no IP, no marks.
    EXPECT_EQ(panel0(), "");
    EXPECT_EQ(form->ipEdit->text(), "00000");
    EXPECT_EQ(form->sourceGridModel().currentLine(), 0);
    // Row 3 is where the first module's start address put the selection.
    EXPECT_EQ(grid().selectedRow(), 3);
    expectNotReadyToConnect();
}

TEST_F(ModuleFilesTest, Latin1TextAndCrLfEnds)
{
    open(fixture("latin1.mod"));
    EXPECT_EQ(source(1), "MODULE Umlaut;");
    // The model leaves out the title row, so its row 1 is grid row 2, the second source line.
    const QModelIndex comment = form->sourceGridModel().index(1, 2);
    EXPECT_EQ(form->sourceGridModel().data(comment, Qt::DisplayRole).toString(),
              QStringLiteral("(* Z\u00e4hler f\u00fcr die Schleife, gr\u00f6\u00dfer als null *)"));
    EXPECT_EQ(form->moduleStart().label, " main") << "no CR left at the end";
    EXPECT_EQ(form->moduleStart().addressText, "0E000");
    EXPECT_EQ(address(3), "0E000");
    EXPECT_EQ(address(4), "0E004");
    EXPECT_EQ(grid().selectedRow(), 3);
}

TEST_F(ModuleFilesTest, FolderNamedLikeAModuleKeepsItsName)
{
    // A listing line carries the address after the backslash and the source line number after
    // ";@", so this one puts 0E000 beside row 1.
    write("x.mod/a.lst", "   \\0E000 : DB00 RET ;@ 1\n");
    // The path contains ".mod" twice. Only the ending may be exchanged for ".lst"; changing the
    // folder's part would look for the listing in a folder that does not exist.
    open(write("x.mod/a.mod", "RETURN\n"));
    EXPECT_EQ(source(0), (dir() / "x.mod" / "a").string());
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join('\n').toStdString();
    EXPECT_EQ(address(1), "0E000");
}

TEST_F(ModuleFilesTest, SourceThatCannotBeReadEndsTheOpen)
{
    open(fixture("start_label.mod"));
    form->connectButton->setEnabled(false);
    form->portBox->setEditText(QStringLiteral("/dev/ttyS0"));
    // Each completed open adds at least one row, so an unchanged count shows that the grid was not
    // touched.
    const int rows = grid().RowCount();

    const fs::path folder = dir() / "folder.mod";
    // On Linux a folder can be opened for reading and only the read itself fails, with EISDIR.
    // This reaches the read error, not the open error.
    fs::create_directory(folder);
    open(folder.string());
    ASSERT_EQ(host.messages, QStringList{"Cannot read " + QString::fromStdString(folder.string()) +
                                         ": " + systemText(EISDIR)});
    EXPECT_EQ(grid().RowCount(), rows);
    EXPECT_EQ(source(0), fixture("start_label")) << "the earlier module stays";
    EXPECT_EQ(address(3), "0E010");
    expectNotReadyToConnect();
}

TEST_F(ModuleFilesTest, SourceThatCannotBeOpenedEndsTheOpen)
{
    // A path through an ordinary file fails to open, for root as well.
    const std::string path = module("plain", 3) + "/locked.mod";
    open(path);
    ASSERT_EQ(host.messages, QStringList{"Cannot read " + QString::fromStdString(path) + ": " +
                                         systemText(ENOTDIR)});
    // Still the initial size; an open that got as far as filling the grid would have made it at
    // least 26.
    EXPECT_EQ(grid().RowCount(), 25);
    expectNotReadyToConnect();
}

TEST_F(ModuleFilesTest, ListingThatCannotBeReadKeepsTheSource)
{
    // A folder in the listing's place exists, so the outcome is a read error with the system's
    // text and not the "not found!" message.
    fs::create_directory(dir() / "m.lst");
    open(write("m.mod", "first\nsecond\n"));
    ASSERT_EQ(host.messages,
              QStringList{"Cannot read " + QString::fromStdString((dir() / "m.lst").string()) +
                          ": " + systemText(EISDIR)});
    EXPECT_EQ(source(0), (dir() / "m").string());
    EXPECT_EQ(source(2), "second");
    expectNotReadyToConnect();
}

TEST_F(ModuleFilesTest, JunkFilesOpenWithoutHarm)
{
    const char kStart[] = "\0\xFF\r\n\xE4;@ 2\n\\\\::;@ -0\r";
    // The text begins with a zero byte, so the length is passed explicitly; without it the string
    // would end up empty. The 1 subtracted is the literal's closing zero.
    std::string junk(kStart, sizeof kStart - 1);
    junk += std::string(1 << 20, ':') + "\\;@ 1\n" + std::string(1 << 20, '\\') + "\n";
    write("junk.lst", junk + "Symboltabelle\n");
    open(write("junk.mod", junk));
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_EQ(grid().RowCount(), 26);
    // Text cells hold UTF-8: the Latin-1 byte FF becomes the two bytes C3 BF. With the zero byte
    // before it that makes three, again given as an explicit length.
    EXPECT_EQ(source(1), std::string("\0\xC3\xBF", 3));
    // CR LF, LF and a lone CR end the first three lines, so row 4 is the long run of colons:
    // 1,048,576 of them plus the five characters of "\;@ 1".
    EXPECT_EQ(source(4).size(), std::size_t{1 << 20} + 5);
    EXPECT_TRUE(form->connectButton->isEnabled());
}

// --- The realistic sample -------------------------------------------------

class SampleModuleTest : public ModuleFilesTest
{
protected:
    // A fatal failure inside open() counts as one of SetUp, and GoogleTest then skips the test
    // body.
    void SetUp() override { open(fixture("sample.mod")); }
};

TEST_F(SampleModuleTest, OpensReadyToConnect)
{
    EXPECT_TRUE(host.messages.isEmpty());
    // By the growth rule, 36 source lines give 37 + 1 = 38 rows.
    EXPECT_EQ(grid().RowCount(), 38);
    EXPECT_EQ(source(1), "MODULE Blink;");
    EXPECT_EQ(source(2), "(* L\xC3\xA4sst die LED an Port 2, Bit 0 blinken und z\xC3\xA4hlt die "
                         "Durchl\xC3\xA4ufe. *)");
    // Rows expected to carry a full five-digit address; rows between them, such as 14 and 27, are
    // left out because they have none.
    const int codeRows[] = {11, 12, 13, 15, 19, 20, 21, 23, 25, 28, 29, 30, 32, 33, 34, 35};
    for (const int row : codeRows)
        EXPECT_EQ(address(row).size(), 5u) << "row " << row;
    EXPECT_EQ(address(5), "") << "the symbol table is not read";
    EXPECT_EQ(address(28), "0E02A");
    EXPECT_EQ(form->moduleStart().addressText, "0E02A");
    EXPECT_EQ(form->ipEdit->text(), "0E02A");
    EXPECT_EQ(panel0(), "Startaddress:  main 0E02A");
    EXPECT_EQ(grid().selectedRow(), 28);
    EXPECT_EQ(form->sourceView->currentIndex().row(), 27) << "the view follows";
    EXPECT_TRUE(form->connectButton->isEnabled());
    EXPECT_EQ(form->portBox->currentText(), "COM1");
}

// The disassembly is made when it is shown, for the module open then, and
// anew by an open while it is shown: an open while it is hidden leaves it
// out, and nothing of the module before stays in it.
TEST_F(ModuleFilesTest, DisassemblyIsOfTheModuleOpenWhetherShownOrNot)
{
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    const std::string demos =
        std::string(root ? root : TARVIK_SOURCE_DIR_DEFAULT) + "/examples/demo/";
    // Both modules are needed, since the test compares the row counts of one with the other.
    if (!fs::exists(demos + "demo.mod") || !fs::exists(demos + "faults.mod"))
        GTEST_SKIP() << "no demo module set";
    const DisassemblyModel& disassembly = form->disassemblyView->disassembly();
    // Reads the live model at each call, so the same lambda serves before and after an open.
    const auto firstRowText = [&] {
        return disassembly
            .data(disassembly.index(0, DisassemblyModel::kInstructionColumn), Qt::DisplayRole)
            .toString();
    };

    open(demos + "demo.mod");
    form->disassemblyButton->click();
    ASSERT_TRUE(form->disassemblyView->isVisibleTo(form.get()));
    // Count and first row are kept by value, because the model behind the reference is filled anew
    // by later opens.
    const int demoRows = disassembly.rowCount();
    const QString demoFirst = firstRowText();
    EXPECT_GT(demoRows, 40);

    open(demos + "faults.mod");
    const int faultsRows = disassembly.rowCount();
    EXPECT_NE(faultsRows, demoRows) << "the open while shown made it anew";

    // The button toggles: this click hides the view, and the one after the open shows it again,
    // which must build the disassembly of demo.mod.
    form->disassemblyButton->click();
    open(demos + "demo.mod");
    EXPECT_LE(disassembly.rowCount(), 1) << "hidden, nothing of the module before";
    form->disassemblyButton->click();
    EXPECT_EQ(disassembly.rowCount(), demoRows);
    EXPECT_EQ(firstRowText(), demoFirst);
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join('\n').toStdString();
}

// The demo module set that the virtual board serves opens as its README
// describes.
TEST_F(ModuleFilesTest, DemoModuleOpensReadyToConnect)
{
    const char* root = std::getenv("TARVIK_SOURCE_DIR");
    const std::string demo =
        std::string(root ? root : TARVIK_SOURCE_DIR_DEFAULT) + "/examples/demo/demo.mod";
    if (!fs::exists(demo))
        GTEST_SKIP() << "no demo module set";
    open(demo);
    EXPECT_TRUE(host.messages.isEmpty()) << host.messages.join('\n').toStdString();
    EXPECT_EQ(panel0(), "Startaddress:  main 0E000");
    EXPECT_EQ(form->ipEdit->text(), "0E000");
    EXPECT_EQ(grid().selectedRow(), 39);
    EXPECT_EQ(address(45), "0E018");
    // The umlaut is spelled as its UTF-8 bytes, since the grid's cells are UTF-8 whatever the
    // source file's encoding.
    EXPECT_NE(source(3).find("Z\xC3\xA4hler"), std::string::npos);
    EXPECT_TRUE(form->connectButton->isEnabled());
}

// The line selected at the start stands in view with lines around it, not
// on the bottom row.
TEST_F(ModuleFilesTest, TheStartLineHasRoomAroundIt)
{
    // The window must be shown and its events handled before the open, so that the viewport has
    // its real height when the start line is scrolled into view.
    form->show();
    QApplication::processEvents();
    open(fixture("sample.mod"));
    ASSERT_EQ(grid().selectedRow(), 28);
    QTableView* view = form->sourceView;
    // Grid row 28 is view row 27. At least three rows must be visible on either side: the bottom
    // one is 30 or later, the top one 24 or earlier.
    EXPECT_GE(view->rowAt(view->viewport()->height() - 1), 28 - 1 + 3);
    EXPECT_LE(view->rowAt(0), 28 - 1 - 3);
}

TEST_F(SampleModuleTest, TitleRowIsTheHeaderAndTheRowsAreNumberedAsLines)
{
    auto& model = form->sourceGridModel();
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
              fixture("sample"));
    // Set in grid row 28 and read back from model row 27, whose vertical header still says "28".
    form->sourceGrid().setCell(0, 28, "B");
    EXPECT_EQ(model.headerData(27, Qt::Vertical, Qt::DisplayRole).toString(), "28");
    EXPECT_EQ(model.data(model.index(27, 0), Qt::DisplayRole).toString(), "B");
    EXPECT_EQ(model.data(model.index(27, 1), Qt::DisplayRole).toString(), "0E02A");
    EXPECT_EQ(model.data(model.index(27, 2), Qt::DisplayRole).toString(), "  DP2 := 1;");
}

// A file that is not a module at all, opened over the demo-like sample:
// its text (binary bytes included) shows under no start address, with no
// addresses, marks or current line of the module before.
TEST_F(SampleModuleTest, AFileWithoutListingShowsNothingOfTheModuleBefore)
{
    // Gives the window a mark, an IP and a current line first, so that their absence after the
    // next open means something.
    form->sourceGrid().setCell(0, 28, "B");
    form->session().setIp(0xE02A);
    form->selectIpLine();
    ASSERT_EQ(form->sourceGridModel().currentLine(), 28);

    // The length 16 is explicit because the bytes include zeros, which would otherwise end the
    // string early.
    open(write("picture.mod", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)));
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].endsWith(" not found!"));
    EXPECT_EQ(panel0(), "");
    EXPECT_EQ(form->ipEdit->text(), "00000");
    EXPECT_EQ(form->sourceGridModel().currentLine(), 0);
    EXPECT_EQ(form->sourceGridModel().rowCount(), 5)
        << "four lines (ended by CR LF, LF, CR) and the empty row";
    for (int row = 1; row < grid().RowCount(); ++row) {
        EXPECT_EQ(address(row), "") << row;
        EXPECT_FALSE(grid().isMarked(row)) << row;
    }
}

struct ShowLineCase
{
    const char* name;
    const char* ip;
    // The expected grid row, counted with the title row as 0; the view's row is one less.
    int row;
};

// Failures name the row of the table.
void PrintTo(const ShowLineCase& row, std::ostream* out)
{
    *out << row.name;
}

class ShowLineRule : public SampleModuleTest, public testing::WithParamInterface<ShowLineCase>
{
};

TEST_P(ShowLineRule, SelectsTheLineHoldingTheIp)
{
    // Row 20 is not the answer to any case, so each one has to move the selection.
    form->sourceGrid().selectRow(20);
    showLine(GetParam().ip);
    EXPECT_EQ(grid().selectedRow(), GetParam().row);
    EXPECT_EQ(form->sourceView->currentIndex().row(), GetParam().row - 1);
}

// An equal address selects its own row. Otherwise it is the row before the first higher address,
// even an empty one: 0E029 lies below row 28's 0E02A and gives 27. Below the first address in row
// 11 that is row 10; beyond the last, the last row with an address, 35. An IP of zero, or text
// without hex digits, gives row 1.
INSTANTIATE_TEST_SUITE_P(
    ModuleFiles, ShowLineRule,
    testing::Values(ShowLineCase{"EqualFirst", "0E000", 11},
                    ShowLineCase{"EqualWithoutLeadingZero", "E02A", 28},
                    ShowLineCase{"InsideALinesCode", "0E014", 19},
                    ShowLineCase{"InsideALinesCodeBeforeAnEmptyRow", "0E00A", 14},
                    ShowLineCase{"BetweenLandsOnTheRowBeforeTheHigher", "0E029", 27},
                    ShowLineCase{"InsideTheLastLine", "0E04D", 35},
                    ShowLineCase{"BeyondTheLastAddress", "0F000", 35},
                    ShowLineCase{"BelowTheFirstAddress", "0D000", 10},
                    ShowLineCase{"EmptyIp", "", 1}, ShowLineCase{"NoHexDigits", "xyz", 1},
                    ShowLineCase{"Zero", "00000", 1}),
    RowName());

TEST_F(ModuleFilesTest, ShowLineOnAGridWithoutSourceRowsSelectsRowOne)
{
    // Leaves the title row and a single row without an address, so there is nothing to compare the
    // IP with.
    form->sourceGrid().setRowCount(2);
    form->sourceGrid().selectRow(1);
    showLine("0E000");
    EXPECT_EQ(grid().selectedRow(), 1);
}

} // namespace
