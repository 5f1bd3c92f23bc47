// Registers and memory: the Load button and the area tabs ask the board for
// a reading, and the two dumps of a reading are shown in the register grid
// and the memory memo, with what changed since the previous one in red and
// bold.
#include "main_window.h"

#include "dump_view.h"
#include "hex_text.h"
#include "target_link.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>

namespace {

const QColor kChangedColor(Qt::red);

using Dump = MonitorSession::Dump;

Dump dumpInReceiveBuffer(const TargetLink& link)
{
    Dump dump{};
    for (int i = 0; i < static_cast<int>(dump.size()); ++i)
        dump[static_cast<std::size_t>(i)] = link.RxBuf[i + 1];
    return dump;
}

void showRegisterDump(TForm1& form, const Dump& dump)
{
    const std::array<std::string, 16> texts = registerTexts(dump);
    std::optional<Dump>& previous = form.state().PreviousRegisters;
    for (int i = 0; i < 16; ++i) {
        QTableWidgetItem* item = form.registerGrid->item(i / 8, i % 8);
        item->setText(QString::fromStdString(texts[static_cast<std::size_t>(i)]));
        const auto at = static_cast<std::size_t>(2 * i);
        const bool changed =
            previous && ((*previous)[at] != dump[at] || (*previous)[at + 1] != dump[at + 1]);
        // Red and bold: a change reads without telling colours apart.
        item->setForeground(changed ? QBrush(kChangedColor) : QBrush());
        QFont font = form.registerGrid->font();
        font.setBold(changed);
        item->setFont(font);
    }
    previous = dump;
}

// Replaces one line of the memo, leaving the others as they are.
void replaceMemoLine(QPlainTextEdit& memo, int line, const QString& text,
                     const std::vector<int>& redColumns)
{
    QTextDocument& document = *memo.document();
    while (document.blockCount() <= line)
        memo.appendPlainText({});
    // Cursors are placed by position: moving one would lay the line out to
    // find its x, once per change.
    const QTextBlock block = document.findBlockByNumber(line);
    QTextCursor cursor(&document);
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(text, QTextCharFormat());
    // Each byte stands three characters apart after the label and a blank.
    const int firstByte = block.position() + static_cast<int>(text.indexOf(QLatin1Char(':'))) + 2;
    QTextCharFormat red;
    red.setForeground(kChangedColor);
    red.setFontWeight(QFont::Bold);
    for (const int column : redColumns) {
        QTextCursor byte(&document);
        byte.setPosition(firstByte + 3 * column);
        byte.setPosition(firstByte + 3 * column + 2, QTextCursor::KeepAnchor);
        byte.mergeCharFormat(red);
    }
}

// The bytes are labelled with the address they were asked for, whatever the
// memory-start box holds by the time they come.
void showMemoryDump(TForm1& form, std::int32_t address, std::size_t areaNumber, const Dump& dump)
{
    WindowState& state = form.state();
    const std::size_t area = std::clamp<std::size_t>(areaNumber, 1, kMemoryAreaCount) - 1;
    std::vector<int> changed;
    if (state.PreviousMemory[area] && state.PreviousMemoryAddress[area] == address)
        changed = changedDumpBytes(*state.PreviousMemory[area], dump);
    for (int line = 0; line < kMemoLineCount; ++line) {
        std::vector<int> redColumns;
        for (int column = 0; column < kBytesPerMemoLine; ++column)
            if (std::find(changed.begin(), changed.end(), memoryDumpIndex(line, column)) !=
                changed.end())
                redColumns.push_back(column);
        replaceMemoLine(*form.memoryView, line, QString::fromStdString(memoryLine(address, line, dump)),
                        redColumns);
    }
    state.PreviousMemory[area] = dump;
    state.PreviousMemoryAddress[area] = address;
}

// The memo as it stands before any reading: the memory-start address and
// "xx" for every byte.
QString unreadMemoryText(std::int32_t address)
{
    QStringList lines;
    for (int line = 0; line < kMemoLineCount; ++line) {
        QString text = QString::fromStdString(memoryLabel(address + 8 * line));
        for (int column = 0; column < kBytesPerMemoLine; ++column)
            text += QStringLiteral(" xx");
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Load: asks the board for its registers, after which the memory at the
// memory-start box is read; the window takes the target to be stopped.
// Without a board there is nobody to ask, and nothing changes.
void TForm1::LoadRegsClick()
{
    session().loadRegisters();
}

void TForm1::showRegisters(const Dump& dump)
{
    showRegisterDump(*this, dump);
}

void TForm1::showMemory(std::int32_t address, std::size_t area, const Dump& dump)
{
    showMemoryDump(*this, address, area, dump);
}

void TForm1::clearProgramPicture()
{
    session().clearPicture();
}

void TForm1::pictureCleared()
{
    for (int row = 0; row < registerGrid->rowCount(); ++row)
        for (int column = 0; column < registerGrid->columnCount(); ++column) {
            QTableWidgetItem* item = registerGrid->item(row, column);
            item->setText({});
            item->setForeground(QBrush());
        }
    memoryView->setPlainText(unreadMemoryText(session().memoryStart()));
    for (int row = 0; cpuRegisterGrid && row < cpuRegisterGrid->rowCount(); ++row) {
        QTableWidgetItem* item = cpuRegisterGrid->item(row, 0);
        item->setText({});
        item->setForeground(QBrush());
    }
    m_previousCpu.reset();
}

// Shows the dump the poller has just received: the registers while
// WaitingForMemory says the memory dump is still to come, else the memory.
void TForm1::FillRegMemClick()
{
    const Dump dump = dumpInReceiveBuffer(link());
    if (state().WaitingForMemory)
        showRegisters(dump);
    else
        showMemory(state().RequestedMemory, session().memoryArea(), dump);
}

// Every change of the memory-start box, typed or written, becomes the
// selected area's start address.
void TForm1::Edit1Change()
{
    session().setMemoryStart(HexToInt(memoryStartEdit->text().toStdString()));
}

// Another memory area: its start address into the box, then a fresh reading
// while the target is stopped.
void TForm1::TabControl1Change()
{
    session().selectArea(static_cast<std::size_t>(std::clamp(memoryAreaTabs->currentIndex(), 0, 3)) +
                         1);
    QString text = QString::fromStdString(IntToHexText(session().memoryStart()));
    while (text.size() < 6)
        text.prepend(QLatin1Char('0'));
    memoryStartEdit->setText(text);
    if (state().State == SessionState::Stopped || state().State == SessionState::Loaded)
        LoadRegsClick();
}
