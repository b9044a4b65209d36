/*
 * Answers --help, --help-all and --version without help, printing to standard output before any
 * application object exists. For any other arguments it tells the caller to go on starting.
 */
#include "common/core/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace zelto {

QString ProgramVersion()
{
    return QStringLiteral(ZELTO_VERSION);
}

std::optional<int> AnswerCommandLine(int argc, char **argv, const QString &program,
                                     const QString &description)
{
    QStringList arguments;
    // argv[0] stays first in the list, so its file name can replace the help text's executable
    // placeholder.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Options the parser does not know belong to Qt (-platform, -style, ...).
    parser.parse(arguments);
    QString answer;
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        // Without an application object the parser cannot name the program.
        answer = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                           QFileInfo(arguments.value(0)).fileName());
    else if (parser.isSet(version))
        answer = program + QLatin1Char(' ') + ProgramVersion() + QLatin1Char('\n');
    else
        return std::nullopt;
    std::fputs(answer.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    // Both answers exit with code 0. When help and version are both asked for, help wins.
    return 0;
}

} // namespace zelto
