/*
 * Sends messages to standard error as single lines, flushing each so it reaches the journal at
 * once.
 */
#include "common/core/ServiceLines.h"

#include <cstdio>

namespace zelto {

QString OneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void TellServiceLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", OneLine(line).toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace zelto
