#pragma once
// What a service program writes to standard error, which the journal keeps:
// one line an event, whatever line breaks a message held.

#include <QString>

namespace zelto {

// `text` with its line breaks as blanks.
QString OneLine(QString text);

// Writes `line` (made one line) to standard error at once.
void TellServiceLine(const QString &line);

} // namespace zelto
