#include "main_window.h"

#include "app_icons.h"
#include "disassembly_view.h"
#include "dump_view.h"
#include "handler_scope.h"
#include "hex_text.h"
#include "monitor_io.h"
#include "port_box.h"
#include "source_grid_model.h"
#include "target_link.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace {

const QString kCaption = QStringLiteral("TarvikC16x Debugger");
// The source grid's fixed columns; the source column takes the rest of the
// grid's width, so the grid never scrolls sideways.
constexpr int kMarkColumnWidth = 18;
constexpr int kAddressColumnWidth = 67;
// The port box: wide enough for a device path, within the window's edge.
constexpr int kPortBoxWidth = 150;

enum class FontKind { Bold15, Bold12, Plain12, Fixed12 };

QFont windowFont(FontKind kind)
{
    QFont font;
    if (kind == FontKind::Fixed12) {
        // "Courier 10 Pitch" where installed, else a fixed-pitch substitute
        // of the same pixel height so the memory columns line up.
        font.setFamilies({QStringLiteral("Courier 10 Pitch"), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else {
        font.setFamilies({QStringLiteral("Sans"), QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(kind == FontKind::Bold15 ? 15 : 12);
    font.setBold(kind == FontKind::Bold15 || kind == FontKind::Bold12);
    return font;
}

QLabel* makeLabel(QWidget* parent, const char* caption, QRect geometry)
{
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setGeometry(geometry);
    label->setFont(windowFont(FontKind::Bold15));
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* accessibleName, const char* text, QRect geometry,
                    bool readOnly)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setGeometry(geometry);
    edit->setReadOnly(readOnly);
    edit->setAccessibleName(QString::fromLatin1(accessibleName));
    return edit;
}

// How a control follows the window's size beyond the default: the source
// grid takes all the extra room, the tool bar spans the width, the controls
// right of the grid move right with its edge and those below it move down
// with its foot. Below the default size nothing moves: the canvas scrolls.
enum class Anchor { GrowWidth, GrowBoth, Right, Below };

QRect placedRect(const QRect& atDefault, Anchor anchor, QSize extra)
{
    switch (anchor) {
    case Anchor::GrowWidth:
        return atDefault.adjusted(0, 0, extra.width(), 0);
    case Anchor::GrowBoth:
        return atDefault.adjusted(0, 0, extra.width(), extra.height());
    case Anchor::Right:
        return atDefault.translated(extra.width(), 0);
    case Anchor::Below:
        return atDefault.translated(0, extra.height());
    }
    return atDefault;
}

} // namespace

// The widget that carries every control. It remembers where each control
// stands at the default size and places them all again whenever it changes
// size; labels that size themselves to their text keep that size.
class TForm1::Canvas final : public QWidget
{
public:
    explicit Canvas(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Canvas"));
        setMinimumSize(kDefaultWidth, kDefaultHeight);
        resize(kDefaultWidth, kDefaultHeight);
    }

    void anchor(QWidget* control, Anchor how)
    {
        m_placements.push_back({control, control->geometry(), how});
    }
    // Runs after every placement with the room beyond the default size.
    std::function<void(QSize extra)> afterPlacing;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        placeAll();
    }

public:
    // Places every control for the canvas's size as it stands.
    void placeAll()
    {
        const QSize extra(std::max(0, width() - kDefaultWidth),
                          std::max(0, height() - kDefaultHeight));
        for (const Placement& placement : m_placements) {
            const QRect rect = placedRect(placement.atDefault, placement.how, extra);
            const bool grows =
                placement.how == Anchor::GrowWidth || placement.how == Anchor::GrowBoth;
            if (grows)
                placement.control->setGeometry(rect);
            else
                placement.control->move(rect.topLeft());
        }
        if (afterPlacing)
            afterPlacing(extra);
    }

private:
    struct Placement
    {
        QWidget* control;
        QRect atDefault;
        Anchor how;
    };
    std::vector<Placement> m_placements;
};

TForm1::TForm1(WindowState& state, TargetLink& link, Host& host, QWidget* parent)
    : QWidget(parent), m_state(state), m_link(link), m_host(host),
      m_session(state, m_sourceGrid), m_sessionLine(std::make_unique<LinkSessionLine>(link))
{
    setWindowTitle(kCaption);
    setWindowIcon(applicationIcon());
    move(-2, 38);
    resize(kDefaultWidth, kDefaultHeight);
    createCanvas();
    QWidget* const canvas = m_canvas;

    registersLabel = makeLabel(canvas, "Registers", {176, 374, 70, 19});
    portLabel = makeLabel(canvas, "Port:", {760, 40, 35, 19});
    lineSettingsLabel = makeLabel(canvas, "38400 8N1", {744, 88, 72, 19});
    memoryStartLabel = makeLabel(canvas, "Memory start:", {632, 368, 97, 19});
    ipLabel = makeLabel(canvas, "IP:", {8, 485, 19, 19});
    stopReasonLabel = makeLabel(canvas, "?", {8, 512, 10, 19});
    pswLabel = makeLabel(canvas, "PSW:", {184, 485, 38, 19});
    interruptLevelLabel = makeLabel(canvas, "ILvl", {379, 485, 27, 19});
    // The stop reason is shown in red; labels are sized to their text as
    // the toolkit's auto-sized labels are.
    stopReasonLabel->setStyleSheet(QStringLiteral("color: red;"));
    for (QLabel* label : {registersLabel, portLabel, lineSettingsLabel, memoryStartLabel, ipLabel, stopReasonLabel, pswLabel, interruptLevelLabel})
        label->adjustSize();

    createToolBar();
    createSourceGrid();
    createStatusBar();
    createRegisterGrid();
    createMemoryView();
    createEdits();
    anchorControls();
    createProgramPanels();
    nameControls();
    m_canvas->afterPlacing = [this](QSize extra) { placeSidePanel(extra); };

    pollTimer = m_host.CreateTimer();
    pollTimer->setInterval(SessionEngine::kTickMs);
    pollTimer->setEnabled(false);

    m_session.attach(*m_sessionLine, *this);
    setTabOrder();
    connectHandlers();
    drawSession();
    portBox->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1()
{
    // QWidget deletes the children only after this class's members are
    // gone; the grid's view and model go first, while the grid is there.
    delete sourceView;
    delete m_sourceGridModel;
}

void TForm1::createCanvas()
{
    auto* canvas = new Canvas(this);
    m_canvas = canvas;
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("ScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setWidget(canvas);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
}

// The name of every control, as the debugger's window defines it: the
// control's objectName for code and its accessibleDescription for assistive
// and testing tools. The members are named for what they are.
void TForm1::nameControls()
{
    const std::pair<QWidget*, const char*> names[] = {
        {this, "Form1"},
        {registersLabel, "Label1"},
        {portLabel, "Label2"},
        {lineSettingsLabel, "Label3"},
        {memoryStartLabel, "Label4"},
        {ipLabel, "Label5"},
        {stopReasonLabel, "Label6"},
        {pswLabel, "Label7"},
        {interruptLevelLabel, "Label8"},
        {toolBar, "ToolBar1"},
        {toolBarLead, "ToolButton1"},
        {openButton, "SpeedButton1"},
        {connectButton, "SpeedButton6"},
        {fileSeparator, "ToolButton2"},
        {runButton, "SpeedButton2"},
        {stepButton, "SpeedButton3"},
        {runSeparator, "ToolButton3"},
        {breakButton, "SpeedButton4"},
        {resetButton, "SpeedButton5"},
        {controlSeparator, "ToolButton4"},
        {exitButton, "SpeedButton7"},
        {sourceView, "StringGrid1"},
        {statusBar, "StatusBar1"},
        {registerGrid, "StringGrid2"},
        {loadButton, "LoadRegs"},
        {portBox, "ComboBox1"},
        {memoryStartEdit, "Edit1"},
        {memoryView, "Memo1"},
        {ipEdit, "Edit2"},
        {showLineButton, "ShowLine"},
        {fillRegMemButton, "FillRegMem"},
        {memoryAreaTabs, "TabControl1"},
        {pswEdit, "Edit3"},
        {interruptLevelEdit, "Edit4"},
        // Beyond the window's own controls.
        {stateLabel, "StateLabel"},
        {programSeparator, "ToolButton5"},
        {stepIntoButton, "StepIntoButton"},
        {stepOutButton, "StepOutButton"},
        {instructionStepButton, "InstructionStepButton"},
        {disassemblyButton, "DisassemblyButton"},
        {cpuRegistersButton, "CpuRegistersButton"},
        {sidePanel, "SidePanel"},
        {disassemblyView, "DisassemblyView"},
        {cpuRegisterGrid, "CpuRegisters"},
    };
    for (const auto& [control, name] : names) {
        control->setObjectName(QLatin1String(name));
        control->setAccessibleDescription(QLatin1String(name));
    }
}

void TForm1::placeControls()
{
    m_canvas->placeAll();
}

void TForm1::anchorControls()
{
    Canvas* const canvas = m_canvas;
    canvas->anchor(toolBar, Anchor::GrowWidth);
    canvas->anchor(sourceView, Anchor::GrowBoth);
    for (QWidget* control :
         std::initializer_list<QWidget*>{portLabel, lineSettingsLabel, portBox, showLineButton, fillRegMemButton})
        canvas->anchor(control, Anchor::Right);
    for (QWidget* control : std::initializer_list<QWidget*>{
             registersLabel, memoryStartLabel, ipLabel, stopReasonLabel, pswLabel, interruptLevelLabel, registerGrid, loadButton, memoryStartEdit, memoryView,
             ipEdit, memoryAreaTabs, pswEdit, interruptLevelEdit, statusBar, stateLabel})
        canvas->anchor(control, Anchor::Below);
}

void TForm1::createToolBar()
{
    toolBar = new QToolBar(m_canvas);
    toolBar->setGeometry(0, 0, 886, 26);
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setAccessibleName(QStringLiteral("Tool bar"));

    // The buttons stand at fixed places, as the window defines them; they
    // are children of the tool bar without its own layout.
    auto makeSpacer = [this](int left, int width, bool line) {
        auto* frame = new QFrame(toolBar);
        frame->setGeometry(left, 2, width, 22);
        if (line) {
            frame->setFrameShape(QFrame::VLine);
            frame->setFrameShadow(QFrame::Sunken);
        }
        return frame;
    };
    auto makeButton = [this](int left, const char* hintText, ToolPicture picture, bool enabled) {
        auto* button = new QToolButton(toolBar);
        button->setGeometry(left, 2, 23, 22);
        button->setAutoRaise(true);
        button->setIcon(toolPicture(picture));
        button->setIconSize({16, 16});
        button->setEnabled(enabled);
        setHint(button, QString::fromLatin1(hintText));
        return button;
    };
    toolBarLead = makeSpacer(1, 4, false);
    openButton = makeButton(5, "Open", ToolPicture::Open, true);
    connectButton = makeButton(28, "connect to target", ToolPicture::Connect, false);
    fileSeparator = makeSpacer(51, 8, true);
    runButton = makeButton(59, "run", ToolPicture::Run, false);
    stepButton = makeButton(82, "step", ToolPicture::Step, false);
    runSeparator = makeSpacer(105, 8, true);
    breakButton = makeButton(113, "break", ToolPicture::Break, false);
    resetButton = makeButton(136, "reset application", ToolPicture::Reset, false);
    controlSeparator = makeSpacer(159, 8, true);
    exitButton = makeButton(167, "exit debugger", ToolPicture::Exit, true);
}

void TForm1::createSourceGrid()
{
    m_sourceGridModel = new SourceGridModel(m_sourceGrid, this);
    sourceView = new SourceGridView(m_canvas);
    sourceView->setGeometry(0, 32, 705, 336);
    sourceView->setAccessibleName(QStringLiteral("Source"));
    // Source reads best in a fixed-width font, not bold.
    sourceView->setFont(windowFont(FontKind::Fixed12));
    sourceView->setModel(m_sourceGridModel);
    sourceView->setSelectionBehavior(QAbstractItemView::SelectRows);
    sourceView->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sourceView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sourceView->setShowGrid(true);
    sourceView->setWordWrap(false);
    sourceView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The grid never scrolls sideways, not even for a click on a long line:
    // the marks and addresses stay in view, and a line cut at the edge is
    // read whole in its tool tip.
    sourceView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sourceView->setTextElideMode(Qt::ElideRight);

    // Row 0 (the title row) is the horizontal header and stays fixed while
    // the cells scroll; the vertical header numbers the lines.
    QHeaderView* titles = sourceView->horizontalHeader();
    titles->setFont(windowFont(FontKind::Bold12));
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setStretchLastSection(true);
    titles->setMinimumSectionSize(kMarkColumnWidth);
    sourceView->setColumnWidth(SourceGrid::kMarkColumn, kMarkColumnWidth);
    sourceView->setColumnWidth(SourceGrid::kAddressColumn, kAddressColumnWidth);
    QHeaderView* lineNumbers = sourceView->verticalHeader();
    lineNumbers->setFont(windowFont(FontKind::Fixed12));
    lineNumbers->setSectionResizeMode(QHeaderView::Fixed);
    lineNumbers->setDefaultSectionSize(20);
    lineNumbers->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineNumbers->setHighlightSections(false);
    lineNumbers->setSectionsClickable(false);
    // Disabled, the grid only takes no clicks: its text keeps the colours of
    // an enabled grid, so the source can be read before a connect.
    QPalette palette = sourceView->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Base})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    sourceView->setPalette(palette);
    // Disabled, it still scrolls (scroll bar, wheel, keys): see
    // SourceGridView.
    sourceView->setEnabled(false);
    showSelectedRow(m_sourceGrid.selectedRow());
}

void TForm1::createStatusBar()
{
    statusBar = new QStatusBar(m_canvas);
    statusBar->setGeometry(0, 552, 886, 20);
    statusBar->setSizeGripEnabled(false);
    const int widths[3] = {400, 50, 200};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(statusBar);
        const QByteArray name = "StatusBar1.Panel" + QByteArray::number(i);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setFixedWidth(widths[i] - 4);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        statusBar->addWidget(panel);
        m_panels[i] = panel;
    }
    // Shown beside panel 2 only while an image is being downloaded.
    m_downloadProgress = new QProgressBar(statusBar);
    m_downloadProgress->setObjectName(QStringLiteral("DownloadProgress"));
    m_downloadProgress->setAccessibleName(QStringLiteral("Download progress"));
    m_downloadProgress->setFixedWidth(200);
    m_downloadProgress->setMaximumHeight(16);
    m_downloadProgress->setRange(0, 100);
    m_downloadProgress->setFormat(QStringLiteral("%p % – Esc stops"));
    m_downloadProgress->setToolTip(QStringLiteral("Esc stops the download"));
    statusBar->addWidget(m_downloadProgress);
    m_downloadProgress->hide();
}

void TForm1::createRegisterGrid()
{
    registerGrid = new QTableWidget(2, 8, m_canvas);
    registerGrid->setGeometry(8, 400, 512, 64);
    registerGrid->setAccessibleName(QStringLiteral("Registers"));
    registerGrid->setFont(windowFont(FontKind::Plain12));
    registerGrid->setHorizontalHeaderLabels({QStringLiteral("R0/8"), QStringLiteral("R1/9"),
                                            QStringLiteral("R2/10"), QStringLiteral("R3/11"),
                                            QStringLiteral("R4/12"), QStringLiteral("R5/13"),
                                            QStringLiteral("R6/14"), QStringLiteral("R7/15")});
    registerGrid->horizontalHeader()->setFont(windowFont(FontKind::Plain12));
    registerGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    registerGrid->horizontalHeader()->setSectionsClickable(false);
    registerGrid->verticalHeader()->hide();
    registerGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    registerGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    registerGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    registerGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 8; ++column) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            registerGrid->setItem(row, column, item);
        }

    loadButton = new QPushButton(QStringLiteral("Load"), m_canvas);
    loadButton->setGeometry(544, 416, 43, 25);
}

void TForm1::createMemoryView()
{
    // After its two items the port box offers the serial devices present,
    // looked up each time its list opens.
    portBox =
        new PortBox({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}, m_canvas);
    // Wide enough for a device path such as /tmp/tarvik-board-1000; the
    // list that opens is wider still.
    portBox->setGeometry(728, 56, kPortBoxWidth, 21);
    portBox->setCurrentIndex(0);
    portBox->setAccessibleName(QStringLiteral("Port"));

    memoryStartEdit = makeEdit(m_canvas, "Memory start", "00E000", {760, 365, 80, 21}, false);
    memoryStartEdit->setMaxLength(std::numeric_limits<int>::max());

    memoryView = new QPlainTextEdit(m_canvas);
    memoryView->setGeometry(616, 392, 240, 112);
    memoryView->setFont(windowFont(FontKind::Fixed12));
    memoryView->setReadOnly(true);
    // Every dump rewrites the lines; an undo history of them would only grow.
    memoryView->setUndoRedoEnabled(false);
    memoryView->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoryView->setAccessibleName(QStringLiteral("Memory"));
    // Placeholders until the first dump, labelled as a dump of the
    // memory-start box's address would be.
    QStringList placeholders;
    for (int line = 0; line < kMemoLineCount; ++line)
        placeholders << QString::fromStdString(memoryLabel(0xE000 + line * kBytesPerMemoLine)) +
                            QStringLiteral(" xx xx xx xx xx xx xx xx");
    memoryView->setPlainText(placeholders.join(u'\n'));

    memoryAreaTabs = new QTabBar(m_canvas);
    memoryAreaTabs->setGeometry(616, 512, 200, 38);
    memoryAreaTabs->setShape(QTabBar::RoundedSouth);
    memoryAreaTabs->setExpanding(false);
    memoryAreaTabs->setDrawBase(true);
    // Four compact tabs fit the control's 200 pixels without scroll arrows.
    memoryAreaTabs->setUsesScrollButtons(false);
    memoryAreaTabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 7px; }"));
    memoryAreaTabs->setFocusPolicy(Qt::ClickFocus);
    memoryAreaTabs->setAccessibleName(QStringLiteral("Memory area"));
    for (const char* area : {"global", "frame", "stack", "free"})
        memoryAreaTabs->addTab(QString::fromLatin1(area));
    memoryAreaTabs->setCurrentIndex(0);
}

void TForm1::createEdits()
{
    ipEdit = makeEdit(m_canvas, "IP", "00000", {48, 482, 80, 21}, true);
    pswEdit = makeEdit(m_canvas, "PSW", "- - - - - - - - -", {245, 482, 99, 22}, true);
    pswEdit->setFont(windowFont(FontKind::Bold12));
    interruptLevelEdit = makeEdit(m_canvas, "ILvl", "0", {416, 482, 48, 21}, true);

    // Carriers of two handlers that other handlers call; never shown.
    showLineButton = new QPushButton(QStringLiteral("b"), m_canvas);
    showLineButton->setGeometry(728, 304, 16, 25);
    showLineButton->setVisible(false);
    fillRegMemButton = new QPushButton(QStringLiteral("b"), m_canvas);
    fillRegMemButton->setGeometry(752, 304, 16, 25);
    fillRegMemButton->setVisible(false);

    // The state in words, right of the stop reason and left of the memory
    // tabs: two lines fit there without touching another control.
    stateLabel = new QLabel(m_canvas);
    stateLabel->setGeometry(184, 507, 424, 40);
    stateLabel->setWordWrap(true);
    stateLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont stateFont = windowFont(FontKind::Plain12);
    stateFont.setPixelSize(13);
    stateLabel->setFont(stateFont);
    stateLabel->setAccessibleName(QStringLiteral("State"));

}

void TForm1::setTabOrder()
{
    // The source's reading scroll bar follows the grid: it takes the focus
    // only while the grid is off.
    const QWidget* order[] = {toolBar,    sourceView,
                              qobject_cast<SourceGridView*>(sourceView)->readingScrollBar(),
                              registerGrid, loadButton, portBox,
                              memoryStartEdit,       memoryView,       ipEdit,       showLineButton, fillRegMemButton,
                              memoryAreaTabs, pswEdit,       interruptLevelEdit};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
}

void TForm1::connectHandlers()
{
    // Every handler is reached through here, and none runs inside another:
    // while one is under way (a step waiting for the board, a connect, a
    // message box), a click, a key or an assistive tool's "press" that
    // would start another is dropped. Only the poller's ticks run inside a
    // handler's wait, as the step's wait needs them; no tick runs during a
    // download. Each handler a person's action runs is announced to the
    // host, for the trace.
    auto on = [this](const char* name, void (TForm1::*handler)()) {
        return [this, name, handler] {
            if (handlerUnderWay())
                return;
            HandlerScope scope(*this);
            HandlerScope::announce(*this, name);
            (this->*handler)();
        };
    };
#define TARVIK_HANDLER(name) #name, &TForm1::name
    connect(openButton, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton1Click)));
    connect(runButton, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton2Click)));
    connect(stepButton, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton3Click)));
    connect(breakButton, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton4Click)));
    connect(resetButton, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton5Click)));
    connect(connectButton, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton6Click)));
    connect(exitButton, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton7Click)));
    connect(showLineButton, &QPushButton::clicked, this, on(TARVIK_HANDLER(ShowLineClick)));
    connect(fillRegMemButton, &QPushButton::clicked, this, on(TARVIK_HANDLER(FillRegMemClick)));
    connect(loadButton, &QPushButton::clicked, this, on(TARVIK_HANDLER(LoadRegsClick)));
    // Handlers change the memory-start box themselves (a tab's address), and
    // the box's value must follow every change.
    connect(memoryStartEdit, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    // Return in the memory-start box loads, as the Load button beside it
    // does, and only while that is enabled.
    connect(memoryStartEdit, &QLineEdit::returnPressed, loadButton, &QPushButton::click);
    connect(memoryAreaTabs, &QTabBar::currentChanged, this, on(TARVIK_HANDLER(TabControl1Change)));
    connect(sourceView, &QTableView::doubleClicked, this,
            on(TARVIK_HANDLER(StringGrid1DblClick)));
    const HandlerGate gate = [on](void (TForm1::*handler)(), const char* name) {
        return on(name, handler);
    };
#undef TARVIK_HANDLER
    // The poller's ticks are not a person's doing: their bytes tell of them.
    pollTimer->onTimer = [this] {
        // The download has the line to itself.
        if (m_state.State == SessionState::Connecting)
            return;
        HandlerScope scope(*this);
        Timer1Timer();
    };
    createShortcuts(gate);

    // The grid's selected row and the view's current row follow each other.
    connect(m_sourceGridModel, &SourceGridModel::selectedRowChanged, this,
            &TForm1::showSelectedRow);
    connect(sourceView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_sourceGrid.selectRow(current.row() + 1);
            });
}

void TForm1::createShortcuts(const HandlerGate& on)
{
    // The keys of desktop debuggers. Each acts as its button (or the double
    // click on the selected line) would, and only while that is enabled; the
    // buttons' hints stay as they are.
    auto key = [this](QKeySequence sequence, QWidget* control, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        // A held key repeats: while the handler it started is under way, the
        // repeats are dropped.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, control, action, sequence] {
            if (!control->isEnabled() || handlerUnderWay())
                return;
            HandlerScope::announce(*this, "Key", sequence.toString(QKeySequence::PortableText));
            action();
        });
    };
    key(QKeySequence(Qt::Key_F5), runButton, on(&TForm1::SpeedButton2Click, "SpeedButton2Click"));
    key(QKeySequence(Qt::Key_F10), stepButton, on(&TForm1::SpeedButton3Click, "SpeedButton3Click"));
    key(QKeySequence(Qt::Key_Pause), breakButton, on(&TForm1::SpeedButton4Click, "SpeedButton4Click"));
    key(QKeySequence(Qt::SHIFT | Qt::Key_F5), breakButton,
        on(&TForm1::SpeedButton4Click, "SpeedButton4Click"));
    key(QKeySequence(Qt::CTRL | Qt::Key_O), openButton, on(&TForm1::SpeedButton1Click, "SpeedButton1Click"));
    key(QKeySequence(Qt::Key_F9), sourceView, on(&TForm1::StringGrid1DblClick, "StringGrid1DblClick"));
    key(QKeySequence(Qt::CTRL | Qt::Key_F10), stepButton, on(&TForm1::RunToLineClick, "RunToLineClick"));
    key(QKeySequence(Qt::Key_F11), stepIntoButton, on(&TForm1::StepIntoClick, "StepIntoClick"));
    key(QKeySequence(Qt::SHIFT | Qt::Key_F11), stepOutButton,
        on(&TForm1::StepOutClick, "StepOutClick"));
    key(QKeySequence(Qt::CTRL | Qt::Key_F11), instructionStepButton,
        on(&TForm1::InstructionStepClick, "InstructionStepClick"));
    key(QKeySequence(Qt::CTRL | Qt::Key_D), disassemblyButton,
        on(&TForm1::toggleDisassembly, "toggleDisassembly"));
    key(QKeySequence(Qt::CTRL | Qt::Key_R), cpuRegistersButton,
        on(&TForm1::toggleCpuRegisters, "toggleCpuRegisters"));

    // The source grid's context menu: run to the line under the pointer.
    sourceView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sourceView, &QWidget::customContextMenuRequested, this,
            [this, runToLine = on(&TForm1::RunToLineClick, "RunToLineClick")](const QPoint& at) {
                const QModelIndex index = sourceView->indexAt(at);
                if (!index.isValid() || handlerUnderWay())
                    return;
                m_sourceGrid.selectRow(index.row() + 1);
                QMenu menu(this);
                QAction* action = menu.addAction(QStringLiteral("Run to this line"));
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));
                action->setEnabled(stepButton->isEnabled() &&
                                   m_sourceGrid.addressOfRow(index.row() + 1) != 0);
                if (menu.exec(sourceView->viewport()->mapToGlobal(at)) == action)
                    runToLine();
            });
}

void TForm1::showSelectedRow(int row)
{
    if (row < 1 || row > m_sourceGridModel->rowCount())
        return;
    const QModelIndex index = m_sourceGridModel->index(row - 1, 0);
    if (sourceView->currentIndex().row() != index.row())
        sourceView->setCurrentIndex(index);
    sourceView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    sourceView->scrollTo(index);
}

QString TForm1::hint(const QToolButton* button)
{
    return button->toolTip();
}

void TForm1::setHint(QToolButton* button, const QString& text)
{
    button->setToolTip(text);
    button->setAccessibleName(text);
}

QString TForm1::panelText(StatusPanel panel) const
{
    return m_panels[panel]->text();
}

void TForm1::setPanelText(StatusPanel panel, const QString& text)
{
    m_panels[panel]->setText(text);
}

void TForm1::drawSession()
{
    const SessionState session = m_state.State;
    const bool linked = session != SessionState::NotConnected;
    const bool runs = session == SessionState::Running;
    QWidget* const focused = focusWidget();

    ipEdit->setText(QString::fromStdString(m_session.ipText()));
    const QString reason = QString::fromStdString(m_session.stopReason());
    if (stopReasonLabel->text() != reason)
        showStopReason(reason);
    const std::string& psw = m_session.pswText();
    pswEdit->setText(psw.empty() ? QStringLiteral("- - - - - - - - -") : QString::fromStdString(psw));
    interruptLevelEdit->setText(QString::number(m_session.interruptLevel()));
    if (!m_session.breakpointPanel().empty())
        setPanelText(kBreakpointPanel, QString::fromStdString(m_session.breakpointPanel()));

    setHint(connectButton, linked ? QStringLiteral("disconnect target")
                                 : QStringLiteral("connect to target"));
    resetButton->setEnabled(m_session.canReset());
    breakButton->setEnabled(m_session.canBreak());
    stepButton->setEnabled(m_session.canRun());
    runButton->setEnabled(m_session.canRun());
    loadButton->setEnabled(m_session.canLoad());
    // The grid goes off for the moment a sequence is under way; the focus it
    // had comes back with it.
    const bool gridOn = linked && m_session.canToggleBreakpoints();
    if (!gridOn && focused == sourceView)
        m_gridKeepsFocus = true;
    sourceView->setEnabled(gridOn);
    showSessionLook(session);

    drawProgramPanels();

    // A run leaves the line where the program stood.
    if (runs && m_drawnState != SessionState::Running)
        clearCurrentLine();
    m_drawnState = session;

    // The focus stays off the edit boxes, where one stray key would replace
    // the port name: while the program runs it is on break, the one control
    // in use; a focused control that went off hands it to the source grid.
    if (runs) {
        breakButton->setFocus(Qt::OtherFocusReason);
        m_gridKeepsFocus = false;
    } else if (gridOn && std::exchange(m_gridKeepsFocus, false)) {
        sourceView->setFocus(Qt::OtherFocusReason);
    } else if (focused && !focused->isEnabled() && gridOn) {
        sourceView->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::showNotConnected()
{
    pollTimer->setEnabled(false);
    m_link.CloseTarget();
    m_session.disconnected();
    setPanelText(kConnectionPanel, QStringLiteral("not connected"));
    clearCurrentLine();
}

std::int64_t TForm1::nowMs()
{
    return m_host.NowMs();
}

void TForm1::message(const std::string& text)
{
    m_host.ShowMessage(QString::fromStdString(text));
}

void TForm1::sessionChanged()
{
    drawSession();
}

void TForm1::showIpLine()
{
    ShowLineClick();
}

void TForm1::registersArrived(const MonitorSession::Dump& dump)
{
    showRegisters(dump);
}

void TForm1::memoryArrived(std::int32_t address, std::size_t area, const MonitorSession::Dump& dump)
{
    showMemory(address, area, dump);
}

void TForm1::showStopReason(const QString& reason)
{
    stopReasonLabel->setText(reason);
    stopReasonLabel->adjustSize();
    showSessionLook(m_state.State);
}

void TForm1::showStateText(const QString& text)
{
    stateLabel->setText(text);
}

void TForm1::showSessionLook(SessionState session)
{
    const std::string reason = stopReasonLabel->text().toStdString();
    const SessionEngine::StopCause cause = session == SessionState::Running
                                               ? m_session.runCause()
                                               : m_session.lastStopCause();
    const LastRun run = cause == SessionEngine::StopCause::Step        ? LastRun::Step
                        : cause == SessionEngine::StopCause::RunToLine ? LastRun::RunToLine
                                                                       : LastRun::Run;
    const bool withoutPicture = m_session.stoppedWithoutPicture();
    showStateText(QString::fromStdString(stateText({session, reason, run, withoutPicture})));
    const bool linked = session != SessionState::NotConnected;
    connectButton->setIcon(toolPicture(linked ? ToolPicture::Connected : ToolPicture::Connect));
}

void TForm1::showCurrentLine(int row)
{
    m_sourceGridModel->setCurrentLine(row);
}

void TForm1::clearCurrentLine()
{
    m_sourceGridModel->setCurrentLine(0);
}

void TForm1::fitInto(const QRect& available)
{
    if (available.isEmpty())
        return;
    // The window manager's frame is not known before the window is shown;
    // a title bar and borders of this size leave the window inside.
    const QSize frame(8, 40);
    const QSize fitting = size().boundedTo(available.size() - frame);
    if (fitting != size())
        resize(fitting);
    const QRect framed(pos(), size() + frame);
    if (framed.right() > available.right() || framed.bottom() > available.bottom())
        move(available.topLeft());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (handlerUnderWay()) {
        // A handler is still at work (a download lets paint events through,
        // a step waits for the board); the window closes when it has ended.
        m_closeDeferred = true;
        event->ignore();
        return;
    }
    event->accept();
}
