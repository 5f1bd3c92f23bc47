#include "main_window.h"

#include "app_icons.h"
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

// Every control carries its name twice: as objectName for code and as
// accessibleDescription for assistive and testing tools.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleDescription(QLatin1String(name));
    return widget;
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, QRect geometry)
{
    auto* label = named(new QLabel(QString::fromLatin1(caption), parent), name);
    label->setGeometry(geometry);
    label->setFont(windowFont(FontKind::Bold15));
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const char* accessibleName, const char* text,
                    QRect geometry, bool readOnly)
{
    auto* edit = named(new QLineEdit(QString::fromLatin1(text), parent), name);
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
    setObjectName(QStringLiteral("Form1"));
    setAccessibleDescription(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setWindowIcon(applicationIcon());
    move(-2, 38);
    resize(kDefaultWidth, kDefaultHeight);
    createCanvas();
    QWidget* const canvas = m_canvas;

    Label1 = makeLabel(canvas, "Label1", "Registers", {176, 374, 70, 19});
    Label2 = makeLabel(canvas, "Label2", "Port:", {760, 40, 35, 19});
    Label3 = makeLabel(canvas, "Label3", "38400 8N1", {744, 88, 72, 19});
    Label4 = makeLabel(canvas, "Label4", "Memory start:", {632, 368, 97, 19});
    Label5 = makeLabel(canvas, "Label5", "IP:", {8, 485, 19, 19});
    Label6 = makeLabel(canvas, "Label6", "?", {8, 512, 10, 19});
    Label7 = makeLabel(canvas, "Label7", "PSW:", {184, 485, 38, 19});
    Label8 = makeLabel(canvas, "Label8", "ILvl", {379, 485, 27, 19});
    // The stop reason is shown in red; labels are sized to their text as
    // the toolkit's auto-sized labels are.
    Label6->setStyleSheet(QStringLiteral("color: red;"));
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8})
        label->adjustSize();

    createToolBar();
    createSourceGrid();
    createStatusBar();
    createRegisterGrid();
    createMemoryView();
    createEdits();
    anchorControls();
    createProgramPanels();
    m_canvas->afterPlacing = [this](QSize extra) { placeSidePanel(extra); };

    Timer1 = m_host.CreateTimer();
    Timer1->setInterval(100);
    Timer1->setEnabled(false);

    m_session.attach(*m_sessionLine, *this);
    setTabOrder();
    connectHandlers();
    drawSession();
    ComboBox1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1()
{
    // QWidget deletes the children only after this class's members are
    // gone; the grid's view and model go first, while the grid is there.
    delete StringGrid1;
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

void TForm1::placeControls()
{
    m_canvas->placeAll();
}

void TForm1::anchorControls()
{
    Canvas* const canvas = m_canvas;
    canvas->anchor(ToolBar1, Anchor::GrowWidth);
    canvas->anchor(StringGrid1, Anchor::GrowBoth);
    for (QWidget* control :
         std::initializer_list<QWidget*>{Label2, Label3, ComboBox1, ShowLine, FillRegMem})
        canvas->anchor(control, Anchor::Right);
    for (QWidget* control : std::initializer_list<QWidget*>{
             Label1, Label4, Label5, Label6, Label7, Label8, StringGrid2, LoadRegs, Edit1, Memo1,
             Edit2, TabControl1, Edit3, Edit4, StatusBar1, StateLabel})
        canvas->anchor(control, Anchor::Below);
}

void TForm1::createToolBar()
{
    ToolBar1 = named(new QToolBar(m_canvas), "ToolBar1");
    ToolBar1->setGeometry(0, 0, 886, 26);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setAccessibleName(QStringLiteral("Tool bar"));

    // The buttons stand at fixed places, as the window defines them; they
    // are children of the tool bar without its own layout.
    auto makeSpacer = [this](const char* name, int left, int width, bool line) {
        auto* frame = named(new QFrame(ToolBar1), name);
        frame->setGeometry(left, 2, width, 22);
        if (line) {
            frame->setFrameShape(QFrame::VLine);
            frame->setFrameShadow(QFrame::Sunken);
        }
        return frame;
    };
    auto makeButton = [this](const char* name, int left, const char* hintText, ToolPicture picture,
                             bool enabled) {
        auto* button = named(new QToolButton(ToolBar1), name);
        button->setGeometry(left, 2, 23, 22);
        button->setAutoRaise(true);
        button->setIcon(toolPicture(picture));
        button->setIconSize({16, 16});
        button->setEnabled(enabled);
        setHint(button, QString::fromLatin1(hintText));
        return button;
    };
    ToolButton1 = makeSpacer("ToolButton1", 1, 4, false);
    SpeedButton1 = makeButton("SpeedButton1", 5, "Open", ToolPicture::Open, true);
    SpeedButton6 = makeButton("SpeedButton6", 28, "connect to target", ToolPicture::Connect, false);
    ToolButton2 = makeSpacer("ToolButton2", 51, 8, true);
    SpeedButton2 = makeButton("SpeedButton2", 59, "run", ToolPicture::Run, false);
    SpeedButton3 = makeButton("SpeedButton3", 82, "step", ToolPicture::Step, false);
    ToolButton3 = makeSpacer("ToolButton3", 105, 8, true);
    SpeedButton4 = makeButton("SpeedButton4", 113, "break", ToolPicture::Break, false);
    SpeedButton5 = makeButton("SpeedButton5", 136, "reset application", ToolPicture::Reset, false);
    ToolButton4 = makeSpacer("ToolButton4", 159, 8, true);
    SpeedButton7 = makeButton("SpeedButton7", 167, "exit debugger", ToolPicture::Exit, true);
}

void TForm1::createSourceGrid()
{
    m_sourceGridModel = new SourceGridModel(m_sourceGrid, this);
    StringGrid1 = named(new SourceGridView(m_canvas), "StringGrid1");
    StringGrid1->setGeometry(0, 32, 705, 336);
    StringGrid1->setAccessibleName(QStringLiteral("Source"));
    // Source reads best in a fixed-width font, not bold.
    StringGrid1->setFont(windowFont(FontKind::Fixed12));
    StringGrid1->setModel(m_sourceGridModel);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setShowGrid(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The grid never scrolls sideways, not even for a click on a long line:
    // the marks and addresses stay in view, and a line cut at the edge is
    // read whole in its tool tip.
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setTextElideMode(Qt::ElideRight);

    // Row 0 (the title row) is the horizontal header and stays fixed while
    // the cells scroll; the vertical header numbers the lines.
    QHeaderView* titles = StringGrid1->horizontalHeader();
    titles->setFont(windowFont(FontKind::Bold12));
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setStretchLastSection(true);
    titles->setMinimumSectionSize(kMarkColumnWidth);
    StringGrid1->setColumnWidth(SourceGrid::kMarkColumn, kMarkColumnWidth);
    StringGrid1->setColumnWidth(SourceGrid::kAddressColumn, kAddressColumnWidth);
    QHeaderView* lineNumbers = StringGrid1->verticalHeader();
    lineNumbers->setFont(windowFont(FontKind::Fixed12));
    lineNumbers->setSectionResizeMode(QHeaderView::Fixed);
    lineNumbers->setDefaultSectionSize(20);
    lineNumbers->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineNumbers->setHighlightSections(false);
    lineNumbers->setSectionsClickable(false);
    // Disabled, the grid only takes no clicks: its text keeps the colours of
    // an enabled grid, so the source can be read before a connect.
    QPalette palette = StringGrid1->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Base})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    StringGrid1->setPalette(palette);
    // Disabled, it still scrolls (scroll bar, wheel, keys): see
    // SourceGridView.
    StringGrid1->setEnabled(false);
    showSelectedRow(m_sourceGrid.selectedRow());
}

void TForm1::createStatusBar()
{
    StatusBar1 = named(new QStatusBar(m_canvas), "StatusBar1");
    StatusBar1->setGeometry(0, 552, 886, 20);
    StatusBar1->setSizeGripEnabled(false);
    const int widths[3] = {400, 50, 200};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(StatusBar1);
        const QByteArray name = "StatusBar1.Panel" + QByteArray::number(i);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setFixedWidth(widths[i] - 4);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(panel);
        m_panels[i] = panel;
    }
    // Shown beside panel 2 only while an image is being downloaded.
    m_downloadProgress = new QProgressBar(StatusBar1);
    m_downloadProgress->setObjectName(QStringLiteral("DownloadProgress"));
    m_downloadProgress->setAccessibleName(QStringLiteral("Download progress"));
    m_downloadProgress->setFixedWidth(200);
    m_downloadProgress->setMaximumHeight(16);
    m_downloadProgress->setRange(0, 100);
    m_downloadProgress->setFormat(QStringLiteral("%p % – Esc stops"));
    m_downloadProgress->setToolTip(QStringLiteral("Esc stops the download"));
    StatusBar1->addWidget(m_downloadProgress);
    m_downloadProgress->hide();
}

void TForm1::createRegisterGrid()
{
    StringGrid2 = named(new QTableWidget(2, 8, m_canvas), "StringGrid2");
    StringGrid2->setGeometry(8, 400, 512, 64);
    StringGrid2->setAccessibleName(QStringLiteral("Registers"));
    StringGrid2->setFont(windowFont(FontKind::Plain12));
    StringGrid2->setHorizontalHeaderLabels({QStringLiteral("R0/8"), QStringLiteral("R1/9"),
                                            QStringLiteral("R2/10"), QStringLiteral("R3/11"),
                                            QStringLiteral("R4/12"), QStringLiteral("R5/13"),
                                            QStringLiteral("R6/14"), QStringLiteral("R7/15")});
    StringGrid2->horizontalHeader()->setFont(windowFont(FontKind::Plain12));
    StringGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    StringGrid2->horizontalHeader()->setSectionsClickable(false);
    StringGrid2->verticalHeader()->hide();
    StringGrid2->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    StringGrid2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 8; ++column) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            StringGrid2->setItem(row, column, item);
        }

    LoadRegs = named(new QPushButton(QStringLiteral("Load"), m_canvas), "LoadRegs");
    LoadRegs->setGeometry(544, 416, 43, 25);
}

void TForm1::createMemoryView()
{
    // After its two items the port box offers the serial devices present,
    // looked up each time its list opens.
    ComboBox1 =
        named(new PortBox({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}, m_canvas),
              "ComboBox1");
    // Wide enough for a device path such as /tmp/tarvik-board-1000; the
    // list that opens is wider still.
    ComboBox1->setGeometry(728, 56, kPortBoxWidth, 21);
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setAccessibleName(QStringLiteral("Port"));

    Edit1 = makeEdit(m_canvas, "Edit1", "Memory start", "00E000", {760, 365, 80, 21}, false);
    Edit1->setMaxLength(std::numeric_limits<int>::max());

    Memo1 = named(new QPlainTextEdit(m_canvas), "Memo1");
    Memo1->setGeometry(616, 392, 240, 112);
    Memo1->setFont(windowFont(FontKind::Fixed12));
    Memo1->setReadOnly(true);
    // Every dump rewrites the lines; an undo history of them would only grow.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAccessibleName(QStringLiteral("Memory"));
    // Placeholders until the first dump, labelled as a dump of the
    // memory-start box's address would be.
    QStringList placeholders;
    for (int line = 0; line < kMemoLineCount; ++line)
        placeholders << QString::fromStdString(memoryLabel(0xE000 + line * kBytesPerMemoLine)) +
                            QStringLiteral(" xx xx xx xx xx xx xx xx");
    Memo1->setPlainText(placeholders.join(u'\n'));

    TabControl1 = named(new QTabBar(m_canvas), "TabControl1");
    TabControl1->setGeometry(616, 512, 200, 38);
    TabControl1->setShape(QTabBar::RoundedSouth);
    TabControl1->setExpanding(false);
    TabControl1->setDrawBase(true);
    // Four compact tabs fit the control's 200 pixels without scroll arrows.
    TabControl1->setUsesScrollButtons(false);
    TabControl1->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 7px; }"));
    TabControl1->setFocusPolicy(Qt::ClickFocus);
    TabControl1->setAccessibleName(QStringLiteral("Memory area"));
    for (const char* area : {"global", "frame", "stack", "free"})
        TabControl1->addTab(QString::fromLatin1(area));
    TabControl1->setCurrentIndex(0);
}

void TForm1::createEdits()
{
    Edit2 = makeEdit(m_canvas, "Edit2", "IP", "00000", {48, 482, 80, 21}, true);
    Edit3 = makeEdit(m_canvas, "Edit3", "PSW", "- - - - - - - - -", {245, 482, 99, 22}, true);
    Edit3->setFont(windowFont(FontKind::Bold12));
    Edit4 = makeEdit(m_canvas, "Edit4", "ILvl", "0", {416, 482, 48, 21}, true);

    // Carriers of two handlers that other handlers call; never shown.
    ShowLine = named(new QPushButton(QStringLiteral("b"), m_canvas), "ShowLine");
    ShowLine->setGeometry(728, 304, 16, 25);
    ShowLine->setVisible(false);
    FillRegMem = named(new QPushButton(QStringLiteral("b"), m_canvas), "FillRegMem");
    FillRegMem->setGeometry(752, 304, 16, 25);
    FillRegMem->setVisible(false);

    // The state in words, right of the stop reason and left of the memory
    // tabs: two lines fit there without touching another control.
    StateLabel = named(new QLabel(m_canvas), "StateLabel");
    StateLabel->setGeometry(184, 507, 424, 40);
    StateLabel->setWordWrap(true);
    StateLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont stateFont = windowFont(FontKind::Plain12);
    stateFont.setPixelSize(13);
    StateLabel->setFont(stateFont);
    StateLabel->setAccessibleName(QStringLiteral("State"));

}

void TForm1::setTabOrder()
{
    // The source's reading scroll bar follows the grid: it takes the focus
    // only while the grid is off.
    const QWidget* order[] = {ToolBar1,    StringGrid1,
                              qobject_cast<SourceGridView*>(StringGrid1)->readingScrollBar(),
                              StringGrid2, LoadRegs, ComboBox1,
                              Edit1,       Memo1,       Edit2,       ShowLine, FillRegMem,
                              TabControl1, Edit3,       Edit4};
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
    connect(SpeedButton1, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton1Click)));
    connect(SpeedButton2, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton2Click)));
    connect(SpeedButton3, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton3Click)));
    connect(SpeedButton4, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton4Click)));
    connect(SpeedButton5, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton5Click)));
    connect(SpeedButton6, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton6Click)));
    connect(SpeedButton7, &QToolButton::clicked, this, on(TARVIK_HANDLER(SpeedButton7Click)));
    connect(ShowLine, &QPushButton::clicked, this, on(TARVIK_HANDLER(ShowLineClick)));
    connect(FillRegMem, &QPushButton::clicked, this, on(TARVIK_HANDLER(FillRegMemClick)));
    connect(LoadRegs, &QPushButton::clicked, this, on(TARVIK_HANDLER(LoadRegsClick)));
    // Handlers change the memory-start box themselves (a tab's address), and
    // the box's value must follow every change.
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    // Return in the memory-start box loads, as the Load button beside it
    // does, and only while that is enabled.
    connect(Edit1, &QLineEdit::returnPressed, LoadRegs, &QPushButton::click);
    connect(TabControl1, &QTabBar::currentChanged, this, on(TARVIK_HANDLER(TabControl1Change)));
    connect(StringGrid1, &QTableView::doubleClicked, this,
            on(TARVIK_HANDLER(StringGrid1DblClick)));
    const HandlerGate gate = [on](void (TForm1::*handler)(), const char* name) {
        return on(name, handler);
    };
#undef TARVIK_HANDLER
    // The poller's ticks are not a person's doing: their bytes tell of them.
    Timer1->onTimer = [this] {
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
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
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
    key(QKeySequence(Qt::Key_F5), SpeedButton2, on(&TForm1::SpeedButton2Click, "SpeedButton2Click"));
    key(QKeySequence(Qt::Key_F10), SpeedButton3, on(&TForm1::SpeedButton3Click, "SpeedButton3Click"));
    key(QKeySequence(Qt::Key_Pause), SpeedButton4, on(&TForm1::SpeedButton4Click, "SpeedButton4Click"));
    key(QKeySequence(Qt::SHIFT | Qt::Key_F5), SpeedButton4,
        on(&TForm1::SpeedButton4Click, "SpeedButton4Click"));
    key(QKeySequence(Qt::CTRL | Qt::Key_O), SpeedButton1, on(&TForm1::SpeedButton1Click, "SpeedButton1Click"));
    key(QKeySequence(Qt::Key_F9), StringGrid1, on(&TForm1::StringGrid1DblClick, "StringGrid1DblClick"));
    key(QKeySequence(Qt::CTRL | Qt::Key_F10), SpeedButton3, on(&TForm1::RunToLineClick, "RunToLineClick"));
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
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this, runToLine = on(&TForm1::RunToLineClick, "RunToLineClick")](const QPoint& at) {
                const QModelIndex index = StringGrid1->indexAt(at);
                if (!index.isValid() || handlerUnderWay())
                    return;
                m_sourceGrid.selectRow(index.row() + 1);
                QMenu menu(this);
                QAction* action = menu.addAction(QStringLiteral("Run to this line"));
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));
                action->setEnabled(SpeedButton3->isEnabled() &&
                                   m_sourceGrid.addressOfRow(index.row() + 1) != 0);
                if (menu.exec(StringGrid1->viewport()->mapToGlobal(at)) == action)
                    runToLine();
            });
}

void TForm1::showSelectedRow(int row)
{
    if (row < 1 || row > m_sourceGridModel->rowCount())
        return;
    const QModelIndex index = m_sourceGridModel->index(row - 1, 0);
    if (StringGrid1->currentIndex().row() != index.row())
        StringGrid1->setCurrentIndex(index);
    StringGrid1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    StringGrid1->scrollTo(index);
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

    Edit2->setText(QString::fromStdString(m_session.ipText()));
    const QString reason = QString::fromStdString(m_session.stopReason());
    if (Label6->text() != reason)
        showStopReason(reason);
    const std::string& psw = m_session.pswText();
    Edit3->setText(psw.empty() ? QStringLiteral("- - - - - - - - -") : QString::fromStdString(psw));
    Edit4->setText(QString::number(m_session.interruptLevel()));
    if (!m_session.breakpointPanel().empty())
        setPanelText(kBreakpointPanel, QString::fromStdString(m_session.breakpointPanel()));

    setHint(SpeedButton6, linked ? QStringLiteral("disconnect target")
                                 : QStringLiteral("connect to target"));
    SpeedButton5->setEnabled(m_session.canReset());
    SpeedButton4->setEnabled(m_session.canBreak());
    SpeedButton3->setEnabled(m_session.canRun());
    SpeedButton2->setEnabled(m_session.canRun());
    LoadRegs->setEnabled(m_session.canLoad());
    // The grid goes off for the moment a sequence is under way; the focus it
    // had comes back with it.
    const bool gridOn = linked && m_session.canToggleBreakpoints();
    if (!gridOn && focused == StringGrid1)
        m_gridKeepsFocus = true;
    StringGrid1->setEnabled(gridOn);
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
        SpeedButton4->setFocus(Qt::OtherFocusReason);
        m_gridKeepsFocus = false;
    } else if (gridOn && std::exchange(m_gridKeepsFocus, false)) {
        StringGrid1->setFocus(Qt::OtherFocusReason);
    } else if (focused && !focused->isEnabled() && gridOn) {
        StringGrid1->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::showNotConnected()
{
    Timer1->setEnabled(false);
    m_link.CloseTarget();
    m_session.disconnected();
    setPanelText(kConnectionPanel, QStringLiteral("not connected"));
    clearCurrentLine();
}

std::int64_t TForm1::nowMs()
{
    return m_host.NowMs();
}

void TForm1::pause(int ms)
{
    m_host.Sleep(ms);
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
    Label6->setText(reason);
    Label6->adjustSize();
    showSessionLook(m_state.State);
}

void TForm1::showStateText(const QString& text)
{
    StateLabel->setText(text);
}

void TForm1::showSessionLook(SessionState session)
{
    const std::string reason = Label6->text().toStdString();
    const SessionEngine::StopCause cause = session == SessionState::Running
                                               ? m_session.runCause()
                                               : m_session.lastStopCause();
    const LastRun run = cause == SessionEngine::StopCause::Step        ? LastRun::Step
                        : cause == SessionEngine::StopCause::RunToLine ? LastRun::RunToLine
                                                                       : LastRun::Run;
    const bool withoutPicture = m_session.stoppedWithoutPicture();
    showStateText(QString::fromStdString(stateText({session, reason, run, withoutPicture})));
    const bool linked = session != SessionState::NotConnected;
    SpeedButton6->setIcon(toolPicture(linked ? ToolPicture::Connected : ToolPicture::Connect));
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
