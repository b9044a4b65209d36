#pragma once
// The lines a control connection starts with, before Qt Remote Objects takes
// it over. The service speaks first:
//   "ZELTO-CONTROL <version> OK\n"  or  "ZELTO-CONTROL <version> REFUSED <sentence>\n"
// and an admitted peer of the same version answers "ZELTO-CONTROL <version>\n".
// A version is one word (no spaces).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zelto {

// Longer lines are not handshakes: the reader gives up instead of buffering.
constexpr qint64 MaxHandshakeLine = 1024;

QByteArray ServiceGreeting(const QString &version, const QString &refusal = {});
QByteArray PeerGreeting(const QString &version);

struct ParsedServiceGreeting
{
    QString Version;
    bool Admitted = false;
    QString Refusal; // when not admitted
};

// Nothing when the line is not a service's greeting.
std::optional<ParsedServiceGreeting> ParseServiceGreeting(QByteArrayView line);
// The peer's version, or nothing when the line is not a peer's greeting.
std::optional<QString> ParsePeerGreeting(QByteArrayView line);

} // namespace zelto
