/*
 * Explains the PSW box through tool tips, tying each character position in the box's text to an
 * entry of one fixed table. An event filter on the box catches the tool tip request, turns the
 * pointer position into a flag index, and shows either that flag's tip or the list of them all.
 * The tips are built from the text displayed at that moment, so no flag state is kept here.
 */
#include "psw_flags.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QToolTip>

namespace {

// The order is the display order: entry i describes the character at 2 * i, so E, entry 4, is read
// from position 8.
constexpr PswFlag kFlags[] = {
    {"IEN", "interrupts enabled"},
    {"HLDEN", "hold enabled (the external bus may be given up)"},
    {"USR0", "user flag"},
    {"MULIP", "a multiplication or division is in progress"},
    {"E", "end of table"},
    {"Z", "zero"},
    {"V", "overflow"},
    {"C", "carry"},
    {"N", "negative"},
};

} // namespace

std::span<const PswFlag> pswFlags()
{
    return kFlags;
}

QString pswFlagTip(const QString& shown, int flag)
{
    // An index outside the table gives an empty string.
    if (flag < 0 || flag >= static_cast<int>(std::size(kFlags)))
        return {};
    const PswFlag& f = kFlags[flag];
    // The box shows each flag's character and a blank after it.
    const QChar character = 2 * flag < shown.size() ? shown.at(2 * flag) : QChar();
    const QString state = !shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))
                              ? QStringLiteral("not read yet")
                          : character == QLatin1Char('-') ? QStringLiteral("clear")
                                                          : QStringLiteral("set");
    return QStringLiteral("%1  %2: %3 (%4)")
        .arg(character == QLatin1Char('-') || character.isNull() ? QStringLiteral("-")
                                                                 : QString(character),
             QLatin1String(f.bit), QLatin1String(f.meaning), state);
}

QString pswFlagsTip(const QString& shown)
{
    QStringList lines{QStringLiteral("PSW flags, left to right: a letter where the flag is "
                                     "set, - where it is clear")};
    for (int flag = 0; flag < static_cast<int>(std::size(kFlags)); ++flag)
        lines << pswFlagTip(shown, flag);
    return lines.join(QLatin1Char('\n'));
}

// The box is also the QObject parent, so it deletes this filter and m_box stays valid for the
// filter's lifetime.
PswFlagTips::PswFlagTips(QLineEdit& box) : QObject(&box), m_box(box)
{
    box.installEventFilter(this);
}

bool PswFlagTips::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_box || event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int position = m_box.cursorPositionAt(help->pos());
    const QString shown = m_box.text();
    // On a letter or the blank after it: that flag; past them: all.
    const bool onFlag = position < shown.trimmed().size() + 1;
    // Halving maps a letter and its following blank to one flag: positions 4 and 5 both give 2,
    // USR0.
    QToolTip::showText(help->globalPos(),
                       onFlag ? pswFlagTip(shown, position / 2) : pswFlagsTip(shown), &m_box);
    // Consumes the event, so the box's own tool tip handling does not run.
    return true;
}
