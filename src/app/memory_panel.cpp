/*
 * Shows a fixed-size window of target memory as a table of cells with a characters column,
 * starting at one address that typing, paging or a followed register can move. Typing and paging
 * turn following off and then go through setStart, while a followed register moves the window
 * inside draw. Changes made through the controls end in changedByPerson, which calls wantsChanged
 * when it is set, and wantedRanges then gives the new range. The bytes themselves come in through
 * the snapshot passed to draw, which fills items the constructor has already created.
 */
#include "memory_panel.h"

#include "host.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const QColor kBreakpointColor(0x80, 0x00, 0x80);
// With 256 bytes shown in rows of 16 this gives 16 rows, and kColumns gives 17 columns: 0 to 15
// for cells and 16 for the characters.
constexpr int kRows = static_cast<int>(kMemoryWindowBytes / kMemoryRowBytes);
// Sixteen byte columns (or eight words) and the characters.
constexpr int kColumns = static_cast<int>(kMemoryRowBytes) + 1;

} // namespace

MemoryPanel::MemoryPanel(Host& host, QWidget* parent)
    : DataPanel("Memory window", "MemoryPanel", parent), m_host(host)
{
    QVBoxLayout& layout = panelBody(*this);
    QWidget* body = widget();
    auto* top = new QHBoxLayout;
    m_edit = named(new QLineEdit(body), "MemoryAddressEdit", "Memory window address");
    m_edit->setPlaceholderText(QStringLiteral("hex address or name"));
    m_name = named(new QLabel(body), "MemoryAddressName", "Name of the memory window's address");
    m_formatBox = named(new QComboBox(body), "MemoryFormatBox", "Memory shown as bytes or words");
    m_formatBox->addItems({QStringLiteral("Bytes"), QStringLiteral("Words")});
    m_followBox =
        named(new QComboBox(body), "MemoryFollowBox", "Register the memory window follows");
    m_followBox->addItems({QStringLiteral("Address"), QStringLiteral("SP")});
    // Rn lands at index n + 2, after Address and SP, so R5 is choice 7. followedStart takes the 2
    // off again, so the order of these entries must not change alone.
    for (int r = 0; r < 16; ++r)
        m_followBox->addItem(QStringLiteral("R%1").arg(r));
    m_pageUp = panelButton(body, "Page Up", "MemoryPageUpButton", "Previous 256 bytes");
    m_pageDown = panelButton(body, "Page Down", "MemoryPageDownButton", "Next 256 bytes");
    top->addWidget(m_edit, 1);
    top->addWidget(m_name);
    top->addWidget(m_formatBox);
    top->addWidget(m_followBox);
    top->addWidget(m_pageUp);
    top->addWidget(m_pageDown);
    layout.addLayout(top);

    m_table = named(new QTableWidget(kRows, kColumns, body), "MemoryTable", "Memory bytes");
    m_table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row height is measured from the table's font, so the fixed font has to be set before
    // this.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            // Every cell gets its item here, owned by the table, because draw dereferences
            // m_table->item() without a null check.
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            m_table->setItem(row, column, item);
        }
    m_table->installEventFilter(this);
    layout.addWidget(m_table, 1);
    // This and the filling of the boxes come before the connections below, so the index changes
    // they cause do not call back into the panel.
    setFormat(MemoryCellFormat::Bytes);
    showStartText();

    connect(m_edit, &QLineEdit::returnPressed, this, [this] { showFrom(m_edit->text()); });
    connect(m_pageUp, &QPushButton::clicked, this, &MemoryPanel::pageUp);
    connect(m_pageDown, &QPushButton::clicked, this, &MemoryPanel::pageDown);
    connect(m_formatBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        setFormat(index == 1 ? MemoryCellFormat::Words : MemoryCellFormat::Bytes);
    });
    connect(m_followBox, &QComboBox::currentIndexChanged, this, &MemoryPanel::follow);
}

bool MemoryPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Both page keys are consumed by returning true, otherwise the table would also move its own
    // selection. Other keys go on to the base class.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_PageDown) {
            pageDown();
            return true;
        }
        if (key == Qt::Key_PageUp) {
            pageUp();
            return true;
        }
    }
    return DataPanel::eventFilter(watched, event);
}

std::vector<AddressRange> MemoryPanel::wantedRanges() const
{
    return {{m_start, kMemoryWindowBytes}};
}

void MemoryPanel::moduleChanged(const ModuleData& module)
{
    // Only the address is kept, so the module must stay alive until the next call replaces it;
    // later lookups of names read it.
    m_module = &module;
    showStartText();
}

bool MemoryPanel::showFrom(const QString& text)
{
    // Until a module is known, names are looked up in an empty table and none can match.
    static const SymbolTable kNoSymbols;
    const std::optional<std::uint32_t> address =
        addressOfText(text, m_module ? m_module->symbols : kNoSymbols);
    if (!address) {
        m_host.ShowMessage(QStringLiteral("\"%1\" is no hex address and no name of the symbol "
                                          "table: the memory window stays at %2.")
                               .arg(text.trimmed(), hexAddress(m_start)));
        return false;
    }
    // Following is switched off first, or the next draw would pull the window back to the
    // register's value.
    m_followBox->setCurrentIndex(0);
    setStart(*address);
    return true;
}

void MemoryPanel::setStart(std::uint32_t start)
{
    start &= kAddressMask;
    // An unchanged start asks for nothing new.
    if (start == m_start)
        return;
    m_start = start;
    showStartText();
    changedByPerson();
}

void MemoryPanel::pageDown()
{
    m_followBox->setCurrentIndex(0);
    setStart(nextMemoryPage(m_start));
}

void MemoryPanel::pageUp()
{
    m_followBox->setCurrentIndex(0);
    setStart(previousMemoryPage(m_start));
}

void MemoryPanel::follow(int choice)
{
    choice = std::clamp(choice, 0, 17);
    // Setting the box calls follow again through its signal. For follow(1) from 0, the inner call
    // stores 1 and reports the change; back here the exchange finds 1 already stored, so it is
    // reported once.
    if (m_followBox->currentIndex() != choice)
        m_followBox->setCurrentIndex(choice);
    if (std::exchange(m_follow, choice) != choice)
        changedByPerson();
}

void MemoryPanel::setFormat(MemoryCellFormat format)
{
    m_format = format;
    // Integer division gives 17 / 2 = 8 word columns against 16 byte columns. The unused ones are
    // hidden, not removed, so the characters stay in column 16 in both formats.
    const int cells = format == MemoryCellFormat::Words ? kColumns / 2 : kColumns - 1;
    QStringList headers;
    const int step = format == MemoryCellFormat::Words ? 2 : 1;
    for (int column = 0; column < kColumns - 1; ++column) {
        // The offset is in bytes and in hex: word column 5 is headed +A.
        headers << (column < cells ? QStringLiteral("+%1").arg(column * step, 0, 16).toUpper()
                                   : QString());
        m_table->setColumnHidden(column, column >= cells);
    }
    headers << QStringLiteral("Characters");
    m_table->setHorizontalHeaderLabels(headers);
    // When this changes the box, its signal runs setFormat once more with the same format; the
    // recursion ends there because the index then matches.
    m_formatBox->setCurrentIndex(format == MemoryCellFormat::Words ? 1 : 0);
    changedByPerson();
}

void MemoryPanel::showStartText()
{
    m_edit->setText(hexAddress(m_start));
    QString name;
    if (m_module)
        if (const std::optional<AddressName> named =
                nameOfAddress(m_module->symbols, m_start, NameScope::Exact))
            name = QString::fromStdString(named->text());
    m_name->setText(name);
}

void MemoryPanel::changedByPerson()
{
    if (wantsChanged)
        wantsChanged();
}

std::optional<std::uint32_t> MemoryPanel::followedStart(const SessionSnapshot& snapshot) const
{
    // An empty result, for no followed register or a dump not yet read, leaves the window where it
    // is.
    if (m_follow == 1) {
        if (!snapshot.cpu.dump)
            return std::nullopt;
        return dumpWord(*snapshot.cpu.dump, kSpIndex);
    }
    if (m_follow >= 2) {
        if (!snapshot.registers.dump)
            return std::nullopt;
        return dumpWord(*snapshot.registers.dump, static_cast<std::size_t>(m_follow - 2));
    }
    return std::nullopt;
}

void MemoryPanel::draw(const SessionSnapshot& snapshot)
{
    // Following a register, the window moves with it; the dumps of the new
    // place are asked for once the drawing is done.
    if (const std::optional<std::uint32_t> followed = followedStart(snapshot);
        followed && *followed != m_start) {
        // Assigned directly and not through setStart, so that wantsChanged is not called in the
        // middle of drawing.
        m_start = *followed;
        showStartText();
    }
    PanelMemory memory;
    memory.add(snapshot.panelMemory);
    const std::vector<MemoryRow> rows =
        memoryRows(m_start, memory.bytes(m_start, kMemoryWindowBytes),
                   memory.previous(m_start, kMemoryWindowBytes), m_format,
                   memory.breakpoints(m_start, kMemoryWindowBytes));
    for (int row = 0; row < kRows && row < static_cast<int>(rows.size()); ++row) {
        const MemoryRow& line = rows[static_cast<std::size_t>(row)];
        auto* header = m_table->verticalHeaderItem(row);
        // The table has no row header items until they are set, so each is made on the first draw
        // and reused afterwards.
        if (!header) {
            header = new QTableWidgetItem;
            m_table->setVerticalHeaderItem(row, header);
        }
        header->setText(QString::fromStdString(line.label));
        for (int column = 0; column < kColumns - 1; ++column) {
            QTableWidgetItem& item = *m_table->item(row, column);
            // With words a row has fewer cells than columns, and the rest are blanked so no old
            // byte text remains.
            if (column >= static_cast<int>(line.cells.size())) {
                item.setText({});
                continue;
            }
            const MemoryCell& cell = line.cells[static_cast<std::size_t>(column)];
            item.setText(QString::fromStdString(cell.text));
            showChanged(item, cell.changed);
            // A changed cell keeps the look showChanged gave it, and the breakpoint then shows
            // only by underline and tooltip.
            if (cell.breakpoint && !cell.changed)
                item.setForeground(kBreakpointColor);
            // The font is read after showChanged so its settings survive. The underline is written
            // in both cases, so it goes away with the breakpoint.
            QFont font = item.font();
            font.setUnderline(cell.breakpoint);
            item.setFont(font);
            item.setToolTip(cell.breakpoint ? QStringLiteral("The program's own bytes: a "
                                                             "breakpoint is planted here")
                                            : QString());
        }
        m_table->item(row, kColumns - 1)->setText(QString::fromStdString(line.characters));
    }
}
