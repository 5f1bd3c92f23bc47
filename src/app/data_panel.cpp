/*
 * Puts the session's dumps together by address for the panels and gives the panels their shared
 * widget, formatting and address-parsing helpers. Readings enter PanelMemory through `add`; a
 * panel then asks for the present bytes, the earlier bytes and the breakpoint marks of one range,
 * and gets lists of which entry k stands for the same address. Comparing the first two tells it
 * what to hand to `showChanged`.
 */
#include "data_panel.h"

#include "canvas.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <charconv>

void PanelMemory::add(const std::vector<std::pair<std::int32_t, Reading>>& readings)
{
    for (const auto& [start, reading] : readings)
        add(start, reading);
}

// A reading without a dump leaves all three members as they were, its breakpoint bits included.
// The bits count dump positions, which have the two bytes of each word swapped: with a start of
// F600h, bit 0 marks F601h and bit 1 marks F600h.
void PanelMemory::add(std::int32_t start, const Reading& reading)
{
    if (!reading.dump)
        return;
    const auto at = static_cast<std::uint32_t>(start);
    now.add(at, *reading.dump);
    // Earlier bytes count only if they were read at the same address; otherwise the bytes of
    // another place would pass for the old values here.
    if (reading.before && reading.beforeAddress == reading.address)
        before.add(at, *reading.before);
    // Dump position 2k holds the byte at start + 2k + 1.
    for (std::uint32_t k = 0; k < kDumpBytes; ++k)
        if (reading.breakpointBytes & (1u << k))
            breakpointBytes.insert((at + (k ^ 1u)) & kAddressMask);
}

std::vector<std::optional<std::uint8_t>> PanelMemory::bytes(std::uint32_t address,
                                                            std::uint32_t count) const
{
    return now.bytes(address, count);
}

std::vector<std::optional<std::uint8_t>> PanelMemory::previous(std::uint32_t address,
                                                               std::uint32_t count) const
{
    // Starting from the present bytes makes a byte without a known earlier value compare as
    // unchanged. With 12h now and 34h before, the entry becomes 34h; a byte unknown now stays
    // unknown even if it was seen before.
    std::vector<std::optional<std::uint8_t>> bytes = now.bytes(address, count);
    for (std::uint32_t k = 0; k < count; ++k)
        if (const std::optional<std::uint8_t> seen = before.byteAt(address + k); seen && bytes[k])
            bytes[k] = seen;
    return bytes;
}

std::vector<bool> PanelMemory::breakpoints(std::uint32_t address, std::uint32_t count) const
{
    std::vector<bool> marks(count, false);
    // The address is masked just as `add` masks it, so a range running past the top address finds
    // its marks at the wrapped ones.
    for (std::uint32_t k = 0; k < count; ++k)
        marks[k] = breakpointBytes.count((address + k) & kAddressMask) != 0;
    return marks;
}

DataPanel::DataPanel(const char* title, const char* name, QWidget* parent)
    : QDockWidget(QString::fromLatin1(title), parent)
{
    named(this, name, title);
}

namespace {

const QColor kChangedColor(Qt::red);

} // namespace

QVBoxLayout& panelBody(QDockWidget& panel)
{
    auto* body = new QWidget(&panel);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    panel.setWidget(body);
    return *layout;
}

QPushButton* panelButton(QWidget* parent, const char* text, const char* name,
                         const char* accessible)
{
    return named(new QPushButton(QString::fromUtf8(text), parent), name, accessible);
}

QTableWidget* rowTable(QWidget* parent, const char* name, const char* accessible,
                       const QStringList& headers)
{
    auto* table =
        named(new QTableWidget(0, static_cast<int>(headers.size()), parent), name, accessible);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The table owns the new item. Row and column must already exist, as setItem does not enlarge the
// table.
QTableWidgetItem& cellOf(QTableWidget& table, int row, int column)
{
    QTableWidgetItem* item = table.item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table.setItem(row, column, item);
    }
    return *item;
}

// The digits are a least width, not a limit: F600h gives "00F600" with six, and a longer number is
// not cut.
QString hexAddress(std::uint32_t address, int digits)
{
    return QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper();
}

// Colour and weight are set both ways, so an item used again after a change loses its red and
// bold.
void showChanged(QTableWidgetItem& item, bool changed)
{
    item.setForeground(changed ? QBrush(kChangedColor) : QBrush());
    QFont font = item.font();
    font.setBold(changed);
    item.setFont(font);
}

void showChanged(QTreeWidgetItem& item, int column, bool changed)
{
    item.setForeground(column, changed ? QBrush(kChangedColor) : QBrush());
    QFont font = item.font(column);
    font.setBold(changed);
    item.setFont(column, font);
}

std::optional<std::uint32_t> addressOfText(const QString& text, const SymbolTable& symbols)
{
    const std::string typed = text.trimmed().toStdString();
    if (typed.empty())
        return std::nullopt;
    // The symbol table is asked before the text is tried as hex, so a symbol called FACE gives its
    // own address and not FACEh.
    if (const Symbol* symbol = symbols.find(typed))
        return symbol->address;
    std::string_view digits = typed;
    // Either the prefix or the suffix is taken off, not both: "0F600h" leaves "0F600", while
    // "0xF600h" leaves "F600h" and is refused below for its last letter.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    else if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H'))
        digits.remove_suffix(1);
    // Eight hex digits just fill 32 bits, so the conversion cannot overflow.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
    // from_chars stops quietly at the first character that is no hex digit, so the whole text
    // counts only if it got to the end. An address beyond the mask is refused rather than wrapped.
    if (error != std::errc() || stop != end || value > kAddressMask)
        return std::nullopt;
    return value;
}
