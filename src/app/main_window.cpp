#include "main_window.h"

#include "handler_scope.h"

#include "app_icons.h"
#include "source_grid_model.h"
#include "target_link.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <limits>

namespace {

const QString kCaption = QStringLiteral("TarvikC16x Debugger");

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

} // namespace

TForm1::TForm1(WindowState& state, TargetLink& link, Host& host, QWidget* parent)
    : QWidget(parent), m_state(state), m_link(link), m_host(host)
{
    setObjectName(QStringLiteral("Form1"));
    setAccessibleDescription(QStringLiteral("Form1"));
    setWindowTitle(kCaption);
    setWindowIcon(applicationIcon());
    move(-2, 38);
    setFixedSize(886, 572);

    Label1 = makeLabel(this, "Label1", "Registers", {176, 374, 70, 19});
    Label2 = makeLabel(this, "Label2", "Port:", {760, 40, 35, 19});
    Label3 = makeLabel(this, "Label3", "38400 8N1", {744, 88, 72, 19});
    Label4 = makeLabel(this, "Label4", "Memory start:", {632, 368, 97, 19});
    Label5 = makeLabel(this, "Label5", "IP:", {8, 485, 19, 19});
    Label6 = makeLabel(this, "Label6", "?", {8, 512, 10, 19});
    Label7 = makeLabel(this, "Label7", "PSW:", {184, 485, 38, 19});
    Label8 = makeLabel(this, "Label8", "ILvl", {379, 485, 27, 19});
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

    Timer1 = m_host.CreateTimer();
    Timer1->setInterval(100);
    Timer1->setEnabled(false);

    setTabOrder();
    connectHandlers();
    ComboBox1->setFocus(Qt::OtherFocusReason);
}

TForm1::~TForm1()
{
    // QWidget deletes the children only after this class's members are
    // gone; the grid's view and model go first, while the grid is there.
    delete StringGrid1;
    delete m_sourceGridModel;
}

void TForm1::createToolBar()
{
    ToolBar1 = named(new QToolBar(this), "ToolBar1");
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
    StringGrid1 = named(new QTableView(this), "StringGrid1");
    StringGrid1->setGeometry(0, 32, 705, 336);
    StringGrid1->setAccessibleName(QStringLiteral("Source"));
    StringGrid1->setFont(windowFont(FontKind::Bold12));
    StringGrid1->setModel(m_sourceGridModel);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setShowGrid(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    StringGrid1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // Row 0 (the title row) is the horizontal header, column 0 (the marks)
    // the vertical header: both stay fixed while the cells scroll.
    QHeaderView* titles = StringGrid1->horizontalHeader();
    titles->setFont(windowFont(FontKind::Bold12));
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    StringGrid1->setColumnWidth(0, 67);
    StringGrid1->setColumnWidth(1, 638);
    QHeaderView* marks = StringGrid1->verticalHeader();
    marks->setFont(windowFont(FontKind::Bold12));
    marks->setSectionResizeMode(QHeaderView::Fixed);
    marks->setDefaultSectionSize(20);
    marks->setMinimumWidth(18);
    marks->setMaximumWidth(18);
    marks->setDefaultAlignment(Qt::AlignCenter);
    marks->setHighlightSections(false);
    marks->setSectionsClickable(false);
    StringGrid1->setEnabled(false);
    showSelectedRow(m_sourceGrid.selectedRow());
}

void TForm1::createStatusBar()
{
    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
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
    StringGrid2 = named(new QTableWidget(2, 8, this), "StringGrid2");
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

    LoadRegs = named(new QPushButton(QStringLiteral("Load"), this), "LoadRegs");
    LoadRegs->setGeometry(544, 416, 43, 25);
}

void TForm1::createMemoryView()
{
    ComboBox1 = named(new QComboBox(this), "ComboBox1");
    ComboBox1->setGeometry(728, 56, 120, 21);
    ComboBox1->setEditable(true);
    ComboBox1->addItems({QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setAccessibleName(QStringLiteral("Port"));

    Edit1 = makeEdit(this, "Edit1", "Memory start", "00E000", {760, 365, 80, 21}, false);
    Edit1->setMaxLength(std::numeric_limits<int>::max());

    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    Memo1->setGeometry(616, 392, 240, 112);
    Memo1->setFont(windowFont(FontKind::Fixed12));
    Memo1->setReadOnly(true);
    // Every dump rewrites the lines; an undo history of them would only grow.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAccessibleName(QStringLiteral("Memory"));
    Memo1->setPlainText(QStringLiteral("0E0000: xx xx xx xx xx xx xx xx\n"
                                       "0E0008: xx xx xx xx xx xx xx xx\n"
                                       "0E0010: xx xx xx xx xx xx xx xx\n"
                                       "0E0018: xx xx xx xx xx xx xx xx"));

    TabControl1 = named(new QTabBar(this), "TabControl1");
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
    Edit2 = makeEdit(this, "Edit2", "IP", "00000", {48, 482, 80, 21}, true);
    Edit3 = makeEdit(this, "Edit3", "PSW", "- - - - - - - - -", {245, 482, 99, 22}, true);
    Edit3->setFont(windowFont(FontKind::Bold12));
    Edit4 = makeEdit(this, "Edit4", "ILvl", "0", {416, 482, 48, 21}, true);

    // Carriers of two handlers that other handlers call; never shown.
    ShowLine = named(new QPushButton(QStringLiteral("b"), this), "ShowLine");
    ShowLine->setGeometry(728, 304, 16, 25);
    ShowLine->setVisible(false);
    FillRegMem = named(new QPushButton(QStringLiteral("b"), this), "FillRegMem");
    FillRegMem->setGeometry(752, 304, 16, 25);
    FillRegMem->setVisible(false);
}

void TForm1::setTabOrder()
{
    const QWidget* order[] = {ToolBar1,    StringGrid1, StringGrid2, LoadRegs, ComboBox1,
                              Edit1,       Memo1,       Edit2,       ShowLine, FillRegMem,
                              TabControl1, Edit3,       Edit4};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
}

void TForm1::connectHandlers()
{
    // Every handler is reached through here. While a connect downloads, the
    // window lets paint events through and nothing else; a request that
    // still arrives (an assistive tool's "press") is refused.
    auto on = [this](const char* name, void (TForm1::*handler)()) {
        return [this, name, handler] {
            if (m_downloading)
                return;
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
    connect(Edit1, &QLineEdit::textChanged, this, on(TARVIK_HANDLER(Edit1Change)));
    connect(TabControl1, &QTabBar::currentChanged, this, on(TARVIK_HANDLER(TabControl1Change)));
    connect(StringGrid1, &QTableView::doubleClicked, this, on(TARVIK_HANDLER(StringGrid1DblClick)));
#undef TARVIK_HANDLER
    // The poller's ticks are not a person's doing: their bytes tell of them.
    Timer1->onTimer = [this] {
        if (!m_downloading)
            Timer1Timer();
    };
    createShortcuts();

    // The grid's selected row and the view's current row follow each other.
    connect(m_sourceGridModel, &SourceGridModel::selectedRowChanged, this,
            &TForm1::showSelectedRow);
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    m_sourceGrid.selectRow(current.row() + 1);
            });
}

void TForm1::createShortcuts()
{
    // The keys of desktop debuggers. Each acts as its button (or the double
    // click on the selected line) would, and only while that is enabled; the
    // buttons' hints stay as they are.
    auto key = [this](QKeySequence sequence, QWidget* control, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, control, action, sequence] {
            if (!control->isEnabled() || m_downloading)
                return;
            HandlerScope::announce(*this, "Key", sequence.toString(QKeySequence::PortableText));
            action();
        });
    };
    auto press = [](QToolButton* button) { return [button] { button->click(); }; };
    key(QKeySequence(Qt::Key_F5), SpeedButton2, press(SpeedButton2));
    key(QKeySequence(Qt::Key_F10), SpeedButton3, press(SpeedButton3));
    key(QKeySequence(Qt::Key_Pause), SpeedButton4, press(SpeedButton4));
    key(QKeySequence(Qt::SHIFT | Qt::Key_F5), SpeedButton4, press(SpeedButton4));
    key(QKeySequence(Qt::CTRL | Qt::Key_O), SpeedButton1, press(SpeedButton1));
    key(QKeySequence(Qt::Key_F9), StringGrid1, [this] {
        HandlerScope::announce(*this, "StringGrid1DblClick");
        StringGrid1DblClick();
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

void TForm1::showNotConnected()
{
    Timer1->setEnabled(false);
    m_link.CloseTarget();
    setHint(SpeedButton6, QStringLiteral("connect to target"));
    StringGrid1->setEnabled(false);
    setPanelText(kConnectionPanel, QStringLiteral("not connected"));
    for (QToolButton* button : {SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5})
        button->setEnabled(false);
}

void TForm1::showStopReason(const QString& reason)
{
    Label6->setText(reason);
    Label6->adjustSize();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_handlerDepth > 0) {
        // A handler is still at work (a download lets paint events through);
        // the window closes when it has ended.
        m_closeDeferred = true;
        event->ignore();
        return;
    }
    event->accept();
}
