/*
 * Builds the main window's controls and keeps them in place when the window changes size. A table
 * gives each control's name, its rectangle at the default size and the way it follows extra space.
 * The constructor runs the create functions, which store the controls in m_controls and register
 * each placed one through place; from then on every resize goes to placeAll, which works out all
 * positions anew from the table. A new control therefore needs both a table entry and a call of
 * place.
 */
#include "canvas.h"

#include "app_icons.h"
#include "dump_view.h"
#include "port_box.h"
#include "source_grid.h"
#include "source_grid_model.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Rectangles are x, y, width and height in pixels, relative to the control's parent: the tool bar
// for InToolBar entries, the canvas for the rest. The tool bar's entries join without gaps, such
// as 5 + 23 = 28 for the second button, so widening or inserting one means shifting all that
// follow. Names must be unique, since place takes the first match.
constexpr CanvasPlacement kPlacements[] = {
    {"ToolBar1", {0, 0, 886, 26}, Anchor::GrowWidth},
    {"ToolButton1", {1, 2, 4, 22}, Anchor::InToolBar},
    {"SpeedButton1", {5, 2, 23, 22}, Anchor::InToolBar},
    {"SpeedButton6", {28, 2, 23, 22}, Anchor::InToolBar},
    {"ToolButton2", {51, 2, 8, 22}, Anchor::InToolBar},
    {"SpeedButton2", {59, 2, 23, 22}, Anchor::InToolBar},
    {"SpeedButton3", {82, 2, 23, 22}, Anchor::InToolBar},
    {"ToolButton3", {105, 2, 8, 22}, Anchor::InToolBar},
    {"SpeedButton4", {113, 2, 23, 22}, Anchor::InToolBar},
    {"SpeedButton5", {136, 2, 23, 22}, Anchor::InToolBar},
    {"ToolButton4", {159, 2, 8, 22}, Anchor::InToolBar},
    // Beyond the window's own buttons: the steps that follow the program and
    // the program panels; the exit door comes last.
    {"StepIntoButton", {167, 2, 23, 22}, Anchor::InToolBar},
    {"StepOutButton", {190, 2, 23, 22}, Anchor::InToolBar},
    {"InstructionStepButton", {213, 2, 23, 22}, Anchor::InToolBar},
    {"ToolButton5", {236, 2, 8, 22}, Anchor::InToolBar},
    {"DisassemblyButton", {244, 2, 23, 22}, Anchor::InToolBar},
    {"CpuRegistersButton", {267, 2, 23, 22}, Anchor::InToolBar},
    {"ToolButton6", {290, 2, 8, 22}, Anchor::InToolBar},
    {"SpeedButton7", {298, 2, 23, 22}, Anchor::InToolBar},
    {"StringGrid1", {0, 32, 705, 336}, Anchor::GrowBoth},
    {"Label2", {760, 40, 35, 19}, Anchor::Right, true},
    {"Label3", {744, 88, 72, 19}, Anchor::Right, true},
    // Wide enough for a device path such as /tmp/tarvik-board-1000, within
    // the window's edge; the list that opens is wider still.
    {"ComboBox1", {728, 56, 150, 21}, Anchor::Right},
    {"ShowLine", {728, 304, 16, 25}, Anchor::Right},
    {"FillRegMem", {752, 304, 16, 25}, Anchor::Right},
    {"Label1", {176, 374, 70, 19}, Anchor::Below, true},
    {"Label4", {632, 368, 97, 19}, Anchor::Below, true},
    {"Label5", {8, 485, 19, 19}, Anchor::Below, true},
    {"Label6", {8, 512, 10, 19}, Anchor::Below, true},
    {"Label7", {184, 485, 38, 19}, Anchor::Below, true},
    {"Label8", {379, 485, 27, 19}, Anchor::Below, true},
    {"StatusBar1", {0, 552, 886, 20}, Anchor::Below},
    {"StringGrid2", {8, 400, 512, 64}, Anchor::Below},
    {"LoadRegs", {544, 416, 43, 25}, Anchor::Below},
    {"Edit1", {760, 365, 80, 21}, Anchor::Below},
    {"Memo1", {616, 392, 240, 112}, Anchor::Below},
    {"Edit2", {48, 482, 80, 21}, Anchor::Below},
    {"TabControl1", {616, 512, 200, 38}, Anchor::Below},
    {"Edit3", {245, 482, 99, 22}, Anchor::Below},
    {"Edit4", {416, 482, 48, 21}, Anchor::Below},
    // The state in words, right of the stop reason and left of the memory
    // tabs: two lines fit there without touching another control.
    {"StateLabel", {184, 507, 424, 40}, Anchor::Below},
};

// The source grid's fixed columns; the source column takes the rest of the
// grid's width, so the grid never scrolls sideways.
constexpr int kMarkColumnWidth = 18;
constexpr int kAddressColumnWidth = 67;

// The number in each name is the height in pixels.
enum class FontKind { Bold15, Bold12, Plain12, Fixed12 };

QFont windowFont(FontKind kind)
{
    QFont font;
    if (kind == FontKind::Fixed12) {
        // "Courier 10 Pitch" where installed, else a fixed-pitch substitute
        // of the same pixel height so the memory columns line up.
        font.setFamilies({QStringLiteral("Courier 10 Pitch"), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
        // The hint guides Qt's choice of a substitute when none of the listed families is
        // installed.
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else {
        font.setFamilies({QStringLiteral("Sans"), QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
    }
    // Pixels rather than points, because the rectangles in kPlacements are in pixels too: a point
    // size would grow with the screen's resolution while the controls around the text did not.
    font.setPixelSize(kind == FontKind::Bold15 ? 15 : 12);
    font.setBold(kind == FontKind::Bold15 || kind == FontKind::Bold12);
    return font;
}

// Makes the box only; the caller still has to pass it to place. The parent owns it.
QLineEdit* makeEdit(QWidget* parent, const char* accessibleName, const char* text, bool readOnly)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setReadOnly(readOnly);
    edit->setAccessibleName(QString::fromLatin1(accessibleName));
    return edit;
}

// Works out where a control belongs when the canvas is larger than its default size by extra. With
// 100 by 50 pixels extra, the source grid grows from 705 by 336 to 805 by 386, the port box moves
// from x 728 to 828 and the register grid from y 400 to 450.
QRect placedRect(const QRect& atDefault, Anchor anchor, QSize extra)
{
    switch (anchor) {
    case Anchor::InToolBar:
        return atDefault;
    case Anchor::GrowWidth:
        return atDefault.adjusted(0, 0, extra.width(), 0);
    case Anchor::GrowBoth:
        return atDefault.adjusted(0, 0, extra.width(), extra.height());
    case Anchor::Right:
        return atDefault.translated(extra.width(), 0);
    case Anchor::Below:
        return atDefault.translated(0, extra.height());
    }
    // Reached only by a value that no case names; the control then keeps its default rectangle.
    return atDefault;
}

} // namespace

// The name goes into the accessible description as well, where accessibility clients can read it.
// The accessible name stays free for a readable text such as "Memory start".
void nameControl(QWidget* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    control->setAccessibleDescription(QLatin1String(name));
}

Canvas::Canvas(WindowControls& controls, SourceGridModel& sourceModel, QWidget* parent)
    : QWidget(parent), m_controls(controls)
{
    setObjectName(QStringLiteral("Canvas"));
    // The default size is also the smallest, so the controls are never asked to move closer
    // together than the table has them.
    setMinimumSize(kDefaultWidth, kDefaultHeight);
    resize(kDefaultWidth, kDefaultHeight);
    // Qt chains keyboard focus in the order in which widgets are created, so the order of these
    // calls also decides how the Tab key walks through the controls.
    createLabels();
    createToolBar();
    createSourceGrid(sourceModel);
    createStatusBar();
    createRegisterGrid();
    createMemoryView();
    createEdits();
}

std::span<const CanvasPlacement> Canvas::placements()
{
    return kPlacements;
}

// Gives the text of a dump whose bytes are all unknown: each line has the label of its first
// address, then one "xx" per byte. The lines are joined without a newline at the end, so the view
// gets exactly kMemoLineCount lines.
QString Canvas::unreadMemoryText(std::int32_t address)
{
    QStringList lines;
    for (int line = 0; line < kMemoLineCount; ++line) {
        QString text = QString::fromStdString(memoryLabel(address + kBytesPerMemoLine * line));
        for (int column = 0; column < kBytesPerMemoLine; ++column)
            text += QStringLiteral(" xx");
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

// Names the control, puts it at its default rectangle and remembers it for placeAll. The name has
// to be spelled as in kPlacements; the assertion tests this in debug builds only. The remembered
// pointer is used at every resize, so a placed control must live as long as the canvas.
void Canvas::place(QWidget* control, const char* name)
{
    const auto* placement =
        std::find_if(std::begin(kPlacements), std::end(kPlacements),
                     [name](const CanvasPlacement& p) { return std::strcmp(p.name, name) == 0; });
    Q_ASSERT(placement != std::end(kPlacements));
    nameControl(control, name);
    control->setGeometry(placement->atDefault);
    // For these entries the table's width and height are only nominal: the font and text decide.
    // The font must therefore be set before place is called.
    if (placement->sizedToText)
        control->adjustSize();
    m_placed.push_back({control, placement});
}

void Canvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAll();
}

// Each rectangle is worked out from the default one, not from where the control stands now, so
// repeated resizing adds up no error and going back to the default size restores the default
// layout.
void Canvas::placeAll()
{
    // Held at zero or above, so a canvas below its default size leaves the controls at their
    // default places instead of pulling them over one another.
    const QSize extra(std::max(0, width() - kDefaultWidth), std::max(0, height() - kDefaultHeight));
    for (const Placed& placed : m_placed) {
        const Anchor anchor = placed.placement->anchor;
        const QRect rect = placedRect(placed.placement->atDefault, anchor, extra);
        // Only growing controls get a new size. The others are just moved, so that a label keeps
        // the size that its text gave it.
        if (anchor == Anchor::GrowWidth || anchor == Anchor::GrowBoth)
            placed.control->setGeometry(rect);
        else
            placed.control->move(rect.topLeft());
    }
    // Called last and with the same extra space, so whoever set it finds all controls in place and
    // can still adjust them. It may be unset.
    if (afterPlacing)
        afterPlacing(extra);
}

void Canvas::createLabels()
{
    WindowControls& c = m_controls;
    auto label = [this](const char* caption, const char* name) {
        auto* made = new QLabel(QString::fromLatin1(caption), this);
        // Set before place, which measures the label with this font.
        made->setFont(windowFont(FontKind::Bold15));
        place(made, name);
        return made;
    };
    c.registersLabel = label("Registers", "Label1");
    c.portLabel = label("Port:", "Label2");
    c.lineSettingsLabel = label("38400 8N1", "Label3");
    c.memoryStartLabel = label("Memory start:", "Label4");
    c.ipLabel = label("IP:", "Label5");
    // The stop reason is shown in red; it grows with its text.
    c.stopReasonLabel = new QLabel(QStringLiteral("?"), this);
    c.stopReasonLabel->setFont(windowFont(FontKind::Bold15));
    c.stopReasonLabel->setStyleSheet(QStringLiteral("color: red;"));
    place(c.stopReasonLabel, "Label6");
    c.pswLabel = label("PSW:", "Label7");
    c.interruptLevelLabel = label("ILvl", "Label8");
}

void Canvas::createToolBar()
{
    WindowControls& c = m_controls;
    c.toolBar = new QToolBar(this);
    c.toolBar->setMovable(false);
    c.toolBar->setFloatable(false);
    c.toolBar->setAccessibleName(QStringLiteral("Tool bar"));
    place(c.toolBar, "ToolBar1");

    // The buttons stand at fixed places, as the window defines them; they
    // are children of the tool bar without its own layout.
    auto spacer = [this, &c](const char* name, bool line) {
        // A child of the tool bar, as the buttons are, so the table's coordinates count from the
        // tool bar's corner. Without a line the frame is just an empty gap.
        auto* frame = new QFrame(c.toolBar);
        if (line) {
            frame->setFrameShape(QFrame::VLine);
            frame->setFrameShadow(QFrame::Sunken);
        }
        place(frame, name);
        return frame;
    };
    // The buttons show a picture and no text, so the hint serves as the accessible name too;
    // otherwise a screen reader would have nothing to read out.
    auto button = [this, &c](const char* name, const char* hintText, const QIcon& picture) {
        auto* made = new QToolButton(c.toolBar);
        made->setAutoRaise(true);
        made->setIcon(picture);
        made->setIconSize({16, 16});
        made->setToolTip(QString::fromLatin1(hintText));
        made->setAccessibleName(QString::fromLatin1(hintText));
        place(made, name);
        return made;
    };
    c.toolBarLead = spacer("ToolButton1", false);
    c.openButton = button("SpeedButton1", "Open", toolPicture(ToolPicture::Open));
    c.connectButton =
        button("SpeedButton6", "connect to target", toolPicture(ToolPicture::Connect));
    c.fileSeparator = spacer("ToolButton2", true);
    c.runButton = button("SpeedButton2", "run", toolPicture(ToolPicture::Run));
    c.stepButton = button("SpeedButton3", "step", toolPicture(ToolPicture::Step));
    c.runSeparator = spacer("ToolButton3", true);
    c.breakButton = button("SpeedButton4", "break", toolPicture(ToolPicture::Break));
    c.resetButton = button("SpeedButton5", "reset application", toolPicture(ToolPicture::Reset));
    c.controlSeparator = spacer("ToolButton4", true);
    // Opening a file and leaving the program make sense from the start, so those two buttons are
    // not in this list.
    for (QToolButton* off : {c.connectButton, c.runButton, c.stepButton, c.breakButton,
                             c.resetButton})
        off->setEnabled(false);

    // Beyond the window's own buttons, each with a hint that names its key.
    c.stepIntoButton =
        button("StepIntoButton", "step into (F11)", style()->standardIcon(QStyle::SP_ArrowDown));
    c.stepOutButton = button("StepOutButton", "step out (Shift+F11)",
                             style()->standardIcon(QStyle::SP_ArrowUp));
    c.instructionStepButton = button("InstructionStepButton", "one instruction (Ctrl+F11)",
                                     style()->standardIcon(QStyle::SP_MediaSeekForward));
    c.programSeparator = spacer("ToolButton5", true);
    c.disassemblyButton = button("DisassemblyButton", "disassembly (Ctrl+D)",
                                 style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    c.cpuRegistersButton = button("CpuRegistersButton", "CPU registers (Ctrl+R)",
                                  style()->standardIcon(QStyle::SP_FileDialogInfoView));
    c.panelSeparator = spacer("ToolButton6", true);
    c.exitButton = button("SpeedButton7", "exit debugger", toolPicture(ToolPicture::Exit));
    // Checkable buttons stay pressed between clicks, so these two can show a lasting on or off
    // state, where the others just trigger an action.
    for (QToolButton* panel : {c.disassemblyButton, c.cpuRegistersButton})
        panel->setCheckable(true);
}

void Canvas::createSourceGrid(SourceGridModel& model)
{
    auto* view = new SourceGridView(this);
    m_controls.sourceView = view;
    place(view, "StringGrid1");
    view->setAccessibleName(QStringLiteral("Source"));
    // Source reads best in a fixed-width font, not bold.
    view->setFont(windowFont(FontKind::Fixed12));
    // This has to come before the column widths below: the header has no sections until a model
    // supplies columns, and a width set for a missing section is ignored. The view does not own
    // the model, which has to outlive it or be replaced.
    view->setModel(&model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A selection can span several lines, but only in one unbroken run.
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The grid never scrolls sideways, not even for a click on a long line:
    // the marks and addresses stay in view, and a line cut at the edge is
    // read whole in its tool tip.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTextElideMode(Qt::ElideRight);

    // Row 0 (the title row) is the horizontal header and stays fixed while
    // the cells scroll; the vertical header numbers the lines.
    QHeaderView* titles = view->horizontalHeader();
    titles->setFont(windowFont(FontKind::Bold12));
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setStretchLastSection(true);
    // A style's own minimum may be wider than 18 pixels, and Qt raises a smaller width to the
    // minimum. Lowering it first lets the mark column be as narrow as asked.
    titles->setMinimumSectionSize(kMarkColumnWidth);
    view->setColumnWidth(SourceGrid::kMarkColumn, kMarkColumnWidth);
    view->setColumnWidth(SourceGrid::kAddressColumn, kAddressColumnWidth);
    QHeaderView* lineNumbers = view->verticalHeader();
    lineNumbers->setFont(windowFont(FontKind::Fixed12));
    lineNumbers->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is 20 pixels high whatever its text; with word wrap off, one line of the 12 pixel
    // font fits.
    lineNumbers->setDefaultSectionSize(20);
    lineNumbers->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineNumbers->setHighlightSections(false);
    lineNumbers->setSectionsClickable(false);
    // Disabled, the grid only takes no clicks: its text keeps the colours of
    // an enabled grid, so the source can be read before a connect.
    QPalette palette = view->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Base})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    // The colours were changed in a copy, so they take effect only when it is set again.
    view->setPalette(palette);
    // Disabled, it still scrolls (scroll bar, wheel, keys): see
    // SourceGridView.
    view->setEnabled(false);
}

void Canvas::createStatusBar()
{
    WindowControls& c = m_controls;
    c.statusBar = new QStatusBar(this);
    place(c.statusBar, "StatusBar1");
    c.statusBar->setSizeGripEnabled(false);
    // Together 650 of the bar's 886 pixels at the default size, which leaves 236 for the 200 pixel
    // progress bar beside them.
    const int widths[3] = {400, 50, 200};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(c.statusBar);
        const QByteArray name = "StatusBar1.Panel" + QByteArray::number(i);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setFixedWidth(widths[i] - 4);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        c.statusBar->addWidget(panel);
        c.statusPanels[i] = panel;
    }
    // Shown beside panel 2 only while an image is being downloaded.
    c.downloadProgress = new QProgressBar(c.statusBar);
    c.downloadProgress->setObjectName(QStringLiteral("DownloadProgress"));
    c.downloadProgress->setAccessibleName(QStringLiteral("Download progress"));
    c.downloadProgress->setFixedWidth(200);
    c.downloadProgress->setMaximumHeight(16);
    c.downloadProgress->setRange(0, 100);
    // Qt replaces %p with the percentage, while the second percent sign stays as text: at 40 the
    // bar reads "40 % – Esc stops".
    c.downloadProgress->setFormat(QStringLiteral("%p % – Esc stops"));
    c.downloadProgress->setToolTip(QStringLiteral("Esc stops the download"));
    c.statusBar->addWidget(c.downloadProgress);
    // Hidden explicitly, since a child widget otherwise appears together with its window.
    c.downloadProgress->hide();
}

void Canvas::createRegisterGrid()
{
    WindowControls& c = m_controls;
    // Sixteen registers in two rows of eight: register n belongs in row n / 8, column n % 8. R10
    // is in row 1, column 2, under the title "R2/10".
    QTableWidget* grid = c.registerGrid = new QTableWidget(2, 8, this);
    place(grid, "StringGrid2");
    grid->setAccessibleName(QStringLiteral("Registers"));
    grid->setFont(windowFont(FontKind::Plain12));
    grid->setHorizontalHeaderLabels({QStringLiteral("R0/8"), QStringLiteral("R1/9"),
                                     QStringLiteral("R2/10"), QStringLiteral("R3/11"),
                                     QStringLiteral("R4/12"), QStringLiteral("R5/13"),
                                     QStringLiteral("R6/14"), QStringLiteral("R7/15")});
    grid->horizontalHeader()->setFont(windowFont(FontKind::Plain12));
    // Columns and rows share out the whole grid, about 64 pixels for each of the eight columns, so
    // all registers are in view and the scroll bars can be off.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 8; ++column) {
            // Every cell gets its item now, because QTableWidget returns null for a cell that
            // never had one. Code that writes registers can then just change the text.
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(row, column, item);
        }

    c.loadButton = new QPushButton(QStringLiteral("Load"), this);
    place(c.loadButton, "LoadRegs");
}

void Canvas::createMemoryView()
{
    WindowControls& c = m_controls;
    // After its two items the port box offers the serial devices present,
    // looked up each time its list opens.
    c.portBox = new PortBox({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}, this);
    place(c.portBox, "ComboBox1");
    c.portBox->setCurrentIndex(0);
    c.portBox->setAccessibleName(QStringLiteral("Port"));

    // The same address appears as a number where the memory view gets its placeholders below; the
    // two have to be changed together.
    c.memoryStartEdit = makeEdit(this, "Memory start", "00E000", false);
    place(c.memoryStartEdit, "Edit1");
    // Lifts QLineEdit's default limit of 32767 characters.
    c.memoryStartEdit->setMaxLength(std::numeric_limits<int>::max());

    c.memoryView = new QPlainTextEdit(this);
    place(c.memoryView, "Memo1");
    c.memoryView->setFont(windowFont(FontKind::Fixed12));
    c.memoryView->setReadOnly(true);
    // Every dump rewrites the lines; an undo history of them would only grow.
    c.memoryView->setUndoRedoEnabled(false);
    // Wrapping would fold a long line and break the match between lines on the screen and lines of
    // the dump.
    c.memoryView->setLineWrapMode(QPlainTextEdit::NoWrap);
    c.memoryView->setAccessibleName(QStringLiteral("Memory"));
    // Placeholders until the first dump, labelled as a dump of the
    // memory-start box's address would be.
    c.memoryView->setPlainText(unreadMemoryText(0xE000));

    QTabBar* tabs = c.memoryAreaTabs = new QTabBar(this);
    place(tabs, "TabControl1");
    // The tabs hang downwards, as they stand below the memory view: it ends at y 504 and they
    // begin at 512.
    tabs->setShape(QTabBar::RoundedSouth);
    tabs->setExpanding(false);
    tabs->setDrawBase(true);
    // Four compact tabs fit the control's 200 pixels without scroll arrows.
    tabs->setUsesScrollButtons(false);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 7px; }"));
    // Takes focus from a click but not from the Tab key, which passes over the tabs.
    tabs->setFocusPolicy(Qt::ClickFocus);
    tabs->setAccessibleName(QStringLiteral("Memory area"));
    for (const char* area : {"global", "frame", "stack", "free"})
        tabs->addTab(QString::fromLatin1(area));
    // Tab indexes follow the order of the list above: 0 is global, 1 frame, 2 stack and 3 free.
    // Reordering the names changes what an index stands for.
    tabs->setCurrentIndex(0);
}

void Canvas::createEdits()
{
    WindowControls& c = m_controls;
    // These three boxes are read-only: a person can select and copy their text but not type into
    // them. The texts given here are placeholders until values are written.
    c.ipEdit = makeEdit(this, "IP", "00000", true);
    place(c.ipEdit, "Edit2");
    c.pswEdit = makeEdit(this, "PSW", "- - - - - - - - -", true);
    place(c.pswEdit, "Edit3");
    c.pswEdit->setFont(windowFont(FontKind::Bold12));
    c.interruptLevelEdit = makeEdit(this, "ILvl", "0", true);
    place(c.interruptLevelEdit, "Edit4");

    // Never shown: ShowLine carries the IP line's selection, FillRegMem its
    // name only.
    c.showLineButton = new QPushButton(QStringLiteral("b"), this);
    place(c.showLineButton, "ShowLine");
    // A hidden button still emits its signal when code calls click(), so it can carry an action
    // without being seen.
    c.showLineButton->setVisible(false);
    c.fillRegMemButton = new QPushButton(QStringLiteral("b"), this);
    place(c.fillRegMemButton, "FillRegMem");
    c.fillRegMemButton->setVisible(false);

    c.stateLabel = new QLabel(this);
    place(c.stateLabel, "StateLabel");
    c.stateLabel->setWordWrap(true);
    // Aligned to the top, so the first line stays where it is whether the text takes one line or
    // two.
    c.stateLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont stateFont = windowFont(FontKind::Plain12);
    // Replaces the 12 pixels that windowFont gave; two lines of this size still fit the label's
    // height of 40.
    stateFont.setPixelSize(13);
    c.stateLabel->setFont(stateFont);
    c.stateLabel->setAccessibleName(QStringLiteral("State"));
}
