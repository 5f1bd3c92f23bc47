#pragma once

#include "host.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class SourceGrid;

// What the window said and what happened in the session, a line each with
// its time, kept for the session: every message box's text (its question
// and the answer, for a box with choices) and the session's events. The
// log keeps the last kMaxLines lines; older ones are dropped, and counted.
// As a list model it is what the log panel shows.
class SessionLog final : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 10000;

    // `nowMs` is the host's steady clock; each line's time of day is the
    // log's start plus the time passed on that clock since.
    explicit SessionLog(std::function<std::int64_t()> nowMs, QObject* parent = nullptr);

    void addMessage(const QString& text);
    void addQuestion(const QString& text, const QStringList& choices);
    // The choice pressed, or -1 for a box closed without one.
    void addAnswer(const QStringList& choices, int choice);
    void addEvent(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A line as shown: "HH:mm:ss.zzz  text", the text's own further lines
    // indented under its first.
    QString lineText(int row) const;
    // The lines of `rows` (in any order) in the log's order, one after the
    // other.
    QString linesText(QList<int> rows) const;
    // Every line kept, after a line that says how many were dropped, if any.
    QString text() const;
    // How many of the oldest lines were dropped, and the sentence that says
    // so; empty while none was.
    std::int64_t droppedCount() const { return m_dropped; }
    QString droppedNote() const;
    QDateTime startTime() const { return m_startTime; }

signals:
    void linesDropped();

private:
    struct Line
    {
        std::int64_t atMs;
        QString text;
    };
    void add(QString text);

    std::function<std::int64_t()> m_nowMs;
    QDateTime m_startTime;
    std::int64_t m_startMs;
    std::deque<Line> m_lines;
    std::int64_t m_dropped = 0;
};

// An event line of the session with the source line it names: where the
// event names an address ("at E02A"), the grid's line that holds it is
// added, with its number and text.
QString eventWithSourceLine(const std::string& event, const SourceGrid& grid);

// The host the window's parts show their messages through: each message
// and question goes to the log before its box comes up, the answer after
// it closed; everything is done by the host it wraps.
class LoggingHost final : public Host
{
public:
    LoggingHost(Host& inner, SessionLog& log) : m_inner(inner), m_log(log) {}

    void Sleep(int ms) override { m_inner.Sleep(ms); }
    std::int64_t NowMs() const override { return m_inner.NowMs(); }
    bool RepaintPending() override { return m_inner.RepaintPending(); }
    void ShowMessage(const QString& text) override
    {
        m_log.addMessage(text);
        m_inner.ShowMessage(text);
    }
    int Ask(const QString& text, const QStringList& choices) override
    {
        m_log.addQuestion(text, choices);
        const int choice = m_inner.Ask(text, choices);
        m_log.addAnswer(choices, choice);
        return choice;
    }
    std::optional<QString> ExecuteOpenDialog(OpenDialogSettings& dialog, QWidget* parent) override
    {
        return m_inner.ExecuteOpenDialog(dialog, parent);
    }
    void Terminate() override { m_inner.Terminate(); }
    bool Ending() const override { return m_inner.Ending(); }
    std::unique_ptr<PollTimer> CreateTimer() override { return m_inner.CreateTimer(); }
    void noteHandlerRun(const QString& handler, const QString& detail) override
    {
        m_inner.noteHandlerRun(handler, detail);
    }

private:
    Host& m_inner;
    SessionLog& m_log;
};
