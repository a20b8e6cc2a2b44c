#pragma once

#include <QString>

// A notice for the user (a failure, a hint) is a sentence shown behind the warning sign. The
// engines word theirs as text that begins with the sign; this is the one place that spells it.
namespace UserNotice {

inline QString warningSign() { return QStringLiteral("\u26A0\uFE0F"); }

// Whether `text` is a notice rather than a transcript.
inline bool isNotice(const QString& text) { return text.startsWith(warningSign()); }

// The sentence of a notice, without the sign and the blanks after it.
inline QString sentence(const QString& notice)
{
    return isNotice(notice) ? notice.mid(warningSign().size()).trimmed() : notice.trimmed();
}

// How `sentence` reads where it is shown.
inline QString shown(const QString& sentence) { return warningSign() + u' ' + sentence; }

} // namespace UserNotice
