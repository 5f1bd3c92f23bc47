#pragma once

#include <QObject>
#include <QString>

#include <span>

class QLineEdit;

// The flags the PSW box shows, left to right, each as a letter where it is
// set and "-" where it is clear: bits 11 and 10, then 6 down to 0.
struct PswFlag
{
    const char* bit;     // the flag's name in the PSW: "IEN"
    const char* meaning; // "interrupts enabled"
};
std::span<const PswFlag> pswFlags();

// The tool tip of flag `flag` (0 the leftmost) as `shown` in the PSW box:
// its letter, name and meaning, and whether it is set.
QString pswFlagTip(const QString& shown, int flag);
// Every flag's tip, one to a line, under a heading.
QString pswFlagsTip(const QString& shown);

// Names each flag of a PSW box in its tool tip: the one under the pointer,
// or, away from the letters, all of them.
class PswFlagTips final : public QObject
{
public:
    explicit PswFlagTips(QLineEdit& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit& m_box;
};
