#pragma once
// Pins the default locale for one test and restores the one before after it.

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

} // namespace testsupport
