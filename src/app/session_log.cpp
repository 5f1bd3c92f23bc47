/*
 * Keeps a timed, bounded list of text lines and serves it as a list model. The public add methods
 * only word their text; add() alone changes the deque, dropping the oldest line when full and
 * telling attached views of each change. Times are stored as raw clock readings and become a time
 * of day only when lineText() builds a line, which the model, the copied rows and the full text
 * share.
 */
#include "session_log.h"

#include "hex_text.h"
#include "row_walks.h"
#include "source_grid.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm:ss.zzz");
// Between the time and the text; a text's further lines start under its
// first character.
const QString kGap = QStringLiteral("  ");

} // namespace

// m_startMs calls m_nowMs, so m_nowMs must stay declared before it: members are initialised in
// declaration order.
SessionLog::SessionLog(std::function<std::int64_t()> nowMs, QObject* parent)
    : QAbstractListModel(parent), m_nowMs(std::move(nowMs)),
      m_startTime(QDateTime::currentDateTime()), m_startMs(m_nowMs())
{
}

void SessionLog::addMessage(const QString& text)
{
    add(QStringLiteral("Message: ") + text);
}

void SessionLog::addQuestion(const QString& text, const QStringList& choices)
{
    add(QStringLiteral("Question: ") + text + QStringLiteral(" [") +
        choices.join(QStringLiteral(" | ")) + QStringLiteral("]"));
}

void SessionLog::addAnswer(const QStringList& choices, int choice)
{
    if (choice < 0 || choice >= choices.size())
        add(QStringLiteral("Answered: the box was closed without a choice"));
    else
        add(QStringLiteral("Answered: ") + choices[choice]);
}

void SessionLog::addEvent(const QString& text)
{
    add(text);
}

void SessionLog::add(QString text)
{
    // The oldest line goes before the newest comes: the view never holds
    // more than the log keeps.
    if (m_lines.size() >= static_cast<std::size_t>(kMaxLines)) {
        // The deque may change only between the begin and end calls, or views lose track of the
        // rows. By the time linesDropped goes out, the count includes this line, but the new line
        // is not in yet.
        beginRemoveRows({}, 0, 0);
        m_lines.pop_front();
        ++m_dropped;
        endRemoveRows();
        emit linesDropped();
    }
    // Taken after the drop: in a full log the new line gets row 9999, not 10000.
    const int row = static_cast<int>(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.push_back({m_nowMs(), std::move(text)});
    endInsertRows();
}

int SessionLog::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant SessionLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return lineText(index.row());
}

QString SessionLog::lineText(int row) const
{
    const Line& line = m_lines.at(static_cast<std::size_t>(row));
    // A line read at 6500 on a clock that stood at 5000 at the start shows the start time plus 1.5
    // s. Later changes to the system's time don't disturb the order.
    const QString time = m_startTime.addMSecs(line.atMs - m_startMs).toString(kTimeFormat);
    QString text = line.text;
    // Twelve characters of time and two of gap make 14 blanks.
    text.replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(time.size() + kGap.size(), ' '));
    return time + kGap + text;
}

QString SessionLog::linesText(QList<int> rows) const
{
    // unique() removes only neighbouring duplicates, so the sort comes first: 5, 2, 5 gives 2, 5.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList lines;
    for (const int row : rows)
        if (row >= 0 && row < rowCount())
            lines << lineText(row);
    return lines.join(QLatin1Char('\n'));
}

QString SessionLog::text() const
{
    QStringList lines;
    if (m_dropped > 0)
        lines << droppedNote();
    for (int row = 0; row < rowCount(); ++row)
        lines << lineText(row);
    return lines.join(QLatin1Char('\n'));
}

QString SessionLog::droppedNote() const
{
    if (m_dropped == 0)
        return {};
    return QStringLiteral("The oldest %1 lines were dropped; the log keeps the last %2.")
        .arg(m_dropped)
        .arg(kMaxLines);
}

QString eventWithSourceLine(const std::string& event, const SourceGrid& grid)
{
    QString line = QString::fromStdString(event);
    // The session names an address in hex after "at".
    static const QRegularExpression address(QStringLiteral("\\bat ([0-9A-F]+)\\b"));
    const QRegularExpressionMatch match = address.match(line);
    if (!match.hasMatch())
        return line;
    // Only the first match counts; a row below 1 leaves the event as it is.
    const int row = currentLineOfAddress(grid, HexToInt(match.captured(1).toStdString()));
    if (row < 1)
        return line;
    const QString source =
        QString::fromStdString(grid.cell(SourceGrid::kSourceColumn, row)).simplified();
    // The source text goes in last, so a "%1" within it isn't taken for a place to fill.
    return line + QStringLiteral(" \u2014 line %1: %2").arg(row).arg(source);
}
