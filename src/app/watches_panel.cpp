/*
 * Keeps the list of watched variables and shows it in a tree, one top-level item to a watch and in
 * the same order. rebuild() makes the items anew with "?" for their values, and draw() later fills
 * them from a snapshot, matching items to watches by position alone, so whatever changes m_watches
 * has to call rebuild() as well. wantedRanges() gives the memory the watches need, and adding or
 * removing a watch calls wantsChanged once the list is up to date. A new module replaces the whole
 * list, with the entries the person added.
 */
#include "watches_panel.h"

#include "host.h"
#include "typed_value.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// How many bytes of a watch are read: its type's size up to kMostBytes. A 2-byte variable gives 2,
// a 400-byte array 256. wantedRanges() and rebuild() both use it, so no child item is made for
// bytes that were not asked for.
std::uint32_t readSize(const Watch& watch)
{
    return std::min(watch.type.size(), WatchesPanel::kMostBytes);
}

// The value and hex of one item read from `memory`, red and bold where they
// differ from what was seen before.
void showReading(QTreeWidgetItem& item, const VariableType& type, std::uint32_t address,
                 const PanelMemory& memory)
{
    const std::uint32_t size = std::min(type.size(), WatchesPanel::kMostBytes);
    const TypedReading now = readTyped(type, memory.bytes(address, size));
    const TypedReading before = readTyped(type, memory.previous(address, size));
    // Without a complete reading on both sides there is nothing to compare, so an item read in
    // full for the first time is not marked. The hex is compared, not the value's text.
    const bool changed = now.complete && before.complete && now.hex != before.hex;
    item.setText(WatchesPanel::kValue, text(now.value));
    item.setText(WatchesPanel::kHex, text(now.hex));
    showChanged(item, WatchesPanel::kValue, changed);
    showChanged(item, WatchesPanel::kHex, changed);
}

} // namespace

WatchesPanel::WatchesPanel(Host& host, QWidget* parent)
    : DataPanel("Watches", "WatchesPanel", parent), m_host(host)
{
    QVBoxLayout& layout = panelBody(*this);
    QWidget* body = widget();
    m_view = named(new QTreeWidget(body), "WatchesView", "Watched variables");
    m_view->setColumnCount(kColumnCount);
    m_view->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Hex"),
                             QStringLiteral("Type"), QStringLiteral("Address")});
    m_view->setUniformRowHeights(true);
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout.addWidget(m_view);

    auto* adding = new QHBoxLayout;
    m_edit = named(new QLineEdit(body), "WatchEdit", "Name or address to watch");
    m_edit->setPlaceholderText(QStringLiteral("name or hex address"));
    m_size = named(new QComboBox(body), "WatchSizeBox", "Size of an address watched");
    // addTyped() casts the index of the chosen entry to WatchSize, so these must stay in the order
    // of that enum.
    m_size->addItems({QStringLiteral("byte"), QStringLiteral("word"), QStringLiteral("long")});
    m_size->setCurrentIndex(1);
    m_add = panelButton(body, "Add", "AddWatchButton", "Add watch");
    m_remove = panelButton(body, "Remove", "RemoveWatchButton", "Remove watch");
    adding->addWidget(m_edit, 1);
    adding->addWidget(m_size);
    adding->addWidget(m_add);
    adding->addWidget(m_remove);
    layout.addLayout(adding);

    m_note = named(new QLabel(body), "WatchesNote", "What the watches could not read");
    m_note->setWordWrap(true);
    m_note->hide();
    layout.addWidget(m_note);

    connect(m_add, &QPushButton::clicked, this, &WatchesPanel::addTyped);
    connect(m_edit, &QLineEdit::returnPressed, this, &WatchesPanel::addTyped);
    connect(m_remove, &QPushButton::clicked, this, &WatchesPanel::removeSelected);
}

// One range for each watch, in list order. Watches of the same or overlapping memory are not
// merged.
std::vector<AddressRange> WatchesPanel::wantedRanges() const
{
    std::vector<AddressRange> ranges;
    for (const Watch& watch : m_watches)
        ranges.push_back({watch.address, readSize(watch)});
    return ranges;
}

void WatchesPanel::moduleChanged(const ModuleData& module)
{
    // Only the pointer is kept: addWatch() and showNote() read the module through it later, so the
    // module must stay alive until the next call here.
    m_module = &module;
    m_watches = moduleWatches(module.symbols, module.declarations);
    QStringList names;
    for (const Symbol& symbol : module.symbols.symbols)
        names << text(symbol.name);
    auto* completer = new QCompleter(names, m_edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    if (QCompleter* old = m_edit->completer())
        old->deleteLater();
    m_edit->setCompleter(completer);
    rebuild();
}

// Nothing checks for duplicates: the same name typed twice makes two entries. `size` counts only
// for an address, as a name brings its own type.
bool WatchesPanel::addWatch(const QString& typed, WatchSize size)
{
    const std::string name = typed.trimmed().toStdString();
    // The empty tables serve until a module is there, so that an address can be watched before one
    // is opened.
    static const SymbolTable kNoSymbols;
    const SymbolTable& symbols = m_module ? m_module->symbols : kNoSymbols;
    static const ModuleDeclarations kNoDeclarations;
    const ModuleDeclarations& declarations = m_module ? m_module->declarations : kNoDeclarations;
    // The name goes first: a symbol whose name also reads as hex, such as "ADD", is found as the
    // symbol.
    std::optional<Watch> watch = watchOfName(symbols, declarations, name);
    if (!watch) {
        if (const std::optional<std::uint32_t> address = addressOfText(typed, symbols))
            watch = watchOfAddress(*address, size);
    }
    if (!watch) {
        m_host.ShowMessage(QStringLiteral("\"%1\" is no name of the symbol table and no hex "
                                          "address: nothing was added to the watches.")
                               .arg(typed.trimmed()));
        return false;
    }
    m_watches.push_back(std::move(*watch));
    rebuild();
    // Called after the list has changed, so that a listener asking for wantedRanges() gets the new
    // watch too.
    if (wantsChanged)
        wantsChanged();
    return true;
}

void WatchesPanel::removeWatch(int index)
{
    // removeSelected() passes on what the view gives as the index, which is -1 for an item it does
    // not find.
    if (index < 0 || index >= static_cast<int>(m_watches.size()))
        return;
    m_watches.erase(m_watches.begin() + index);
    rebuild();
    if (wantsChanged)
        wantsChanged();
}

void WatchesPanel::addTyped()
{
    if (m_edit->text().trimmed().isEmpty())
        return;
    // A combo box with nothing chosen has index -1, which the clamp turns into 0. The text is
    // cleared only on success, so a mistyped name stays to be corrected.
    if (addWatch(m_edit->text(), static_cast<WatchSize>(std::clamp(m_size->currentIndex(), 0, 2))))
        m_edit->clear();
}

void WatchesPanel::removeSelected()
{
    QTreeWidgetItem* item = m_view->currentItem();
    // With an element of an array selected, its watch is the one to remove: climb to the top-level
    // item.
    while (item && item->parent())
        item = item->parent();
    if (item)
        removeWatch(m_view->indexOfTopLevelItem(item));
}

void WatchesPanel::rebuild()
{
    // This deletes the items, and with them the selection and which arrays were expanded. The
    // values stay "?" until the next draw().
    m_view->clear();
    for (const Watch& watch : m_watches) {
        auto* item = new QTreeWidgetItem(m_view);
        item->setText(kName, text(watch.name));
        item->setText(kType, text(watch.type.text.empty() ? std::string("WORD") : watch.type.text));
        item->setText(kAddress, hexAddress(watch.address));
        item->setText(kValue, QStringLiteral("?"));
        if (!watch.problem.empty())
            item->setToolTip(kName, text(watch.problem));
        const std::uint32_t read = readSize(watch);
        for (const ArrayElement& element : arrayElements(watch.type, watch.address)) {
            // Stops at the first element that does not lie wholly within the bytes read. With
            // 4-byte elements and 256 bytes read, the one at offset 252 ends at 256 and is kept,
            // the one at 256 is not: 64 children. The mask keeps the offset right for an array
            // that runs past the top of the address space.
            if (((element.address - watch.address) & kAddressMask) + element.type->size() > read)
                break;
            auto* child = new QTreeWidgetItem(item);
            child->setText(kName, text(element.index));
            child->setText(kType, text(element.type->text));
            child->setText(kAddress, hexAddress(element.address));
            child->setText(kValue, QStringLiteral("?"));
        }
    }
    showNote();
}

// The symbol table's problem comes first, then those of each watch, which can give two lines: its
// own problem and the note on its size. With no lines the label is hidden and takes no room.
void WatchesPanel::showNote()
{
    QStringList lines;
    if (m_module && !m_module->symbols.problemText().empty())
        lines << text(m_module->symbols.problemText());
    for (const Watch& watch : m_watches) {
        if (!watch.problem.empty())
            lines << text(watch.problem);
        if (watch.type.size() > kMostBytes)
            lines << QStringLiteral("Only the first %1 bytes of %2 are read.")
                         .arg(kMostBytes)
                         .arg(text(watch.name));
    }
    m_note->setText(lines.join(QLatin1Char('\n')));
    m_note->setVisible(!lines.isEmpty());
}

void WatchesPanel::draw(const SessionSnapshot& snapshot)
{
    PanelMemory memory;
    memory.add(snapshot.panelMemory);
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
        // Items and watches correspond by position; this keeps the index inside m_watches should
        // the tree hold more.
        if (i >= static_cast<int>(m_watches.size()))
            break;
        const Watch& watch = m_watches[static_cast<std::size_t>(i)];
        QTreeWidgetItem* item = m_view->topLevelItem(i);
        showReading(*item, watch.type, watch.address, memory);
        if (watch.type.kind != VariableType::Kind::Array || watch.type.element.empty())
            continue;
        // The elements share one type, so a child's address follows from its position: with 4-byte
        // elements, child 3 is read 12 bytes past the array's start. The mask wraps it at the top
        // of the address space.
        const VariableType& element = watch.type.element.front();
        for (int k = 0; k < item->childCount(); ++k)
            showReading(*item->child(k), element,
                        (watch.address + static_cast<std::uint32_t>(k) * element.size()) &
                            kAddressMask,
                        memory);
    }
}
