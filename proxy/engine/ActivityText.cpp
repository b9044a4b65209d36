#include "proxy/engine/ActivityText.h"

#include "common/core/Text.h"

#include <QLocale>

namespace zelto::proxy {

QString StripTimeZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (quoted || c != u't') {
            out += c;
            ++i;
            continue;
        }
        while (i < format.size() && format.at(i) == u't')
            ++i;
        // Drop the blanks before the token; a leading token takes the blanks
        // after it instead.
        const qsizetype before = out.size();
        while (!out.isEmpty() && out.back() == u' ')
            out.chop(1);
        if (out.isEmpty() && before == 0)
            while (i < format.size() && format.at(i) == u' ')
                ++i;
    }
    return out;
}

std::string HistoryLine(const std::string &host, const std::string &url, const QDateTime &now)
{
    const QLocale locale;
    const QString date = locale.toString(now.date(), locale.dateFormat(QLocale::ShortFormat));
    const QString time =
        locale.toString(now.time(), StripTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return FromQString(date) + "\\" + FromQString(time) + "\\" + host + "\\" + url;
}

void RecordRequest(ProxyLists &lists, const RequestPtr &request, const QDateTime &now)
{
    lists.StartRequest(request, request->User
                                    ? HistoryLine(request->RequestHost, request->RequestURL, now)
                                    : std::string());
}

} // namespace zelto::proxy
