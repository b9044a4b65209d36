#pragma once
// Pins the default locale for one test and gives the system's back after,
// and checks a time text against the clock read before and after it was
// made.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace testsupport {

class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    explicit LocaleScope(const char *name) : LocaleScope(QLocale(QLatin1String(name))) {}
    ~LocaleScope() { QLocale::setDefault(saved_); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

private:
    QLocale saved_;
};

// Whether `text` is one of the whole seconds from `before` to `after`, written
// with `pattern` (a fixed pattern of the test's own, in English names).
inline bool ShowsTimeBetween(const QString &text, const QDateTime &before, const QDateTime &after,
                             const QString &pattern)
{
    QDateTime second = before;
    second.setTime(QTime(before.time().hour(), before.time().minute(), before.time().second()));
    for (; second <= after; second = second.addSecs(1))
        if (QLocale::c().toString(second, pattern) == text)
            return true;
    return false;
}

} // namespace testsupport
