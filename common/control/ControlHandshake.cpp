/*
 * Builds and parses the handshake lines. Both parsers first pass the line through Body, which
 * requires the magic prefix and a final line feed and strips both, and only then split what is
 * left.
 */
#include "common/control/ControlHandshake.h"

namespace zelto {

namespace {

constexpr QByteArrayView Magic = "ZELTO-CONTROL ";

// The line without the magic word and the line feed, or nothing.
std::optional<QByteArrayView> Body(QByteArrayView line)
{
    if (!line.startsWith(Magic) || !line.endsWith('\n'))
        return std::nullopt;
    // For example, "ZELTO-CONTROL 3 OK\n" has 19 bytes and the magic has 14, so sliced(14, 4)
    // yields "3 OK".
    return line.sliced(Magic.size(), line.size() - Magic.size() - 1);
}

} // namespace

QByteArray ServiceGreeting(const QString &version, const QString &refusal)
{
    QByteArray line = Magic.toByteArray() + version.toUtf8();
    if (refusal.isEmpty())
        return line + " OK\n";
    QString oneLine = refusal;
    // A line feed inside the sentence would end the greeting early, and the peer would read only
    // the part before it.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line + " REFUSED " + oneLine.toUtf8() + '\n';
}

QByteArray PeerGreeting(const QString &version)
{
    return Magic.toByteArray() + version.toUtf8() + '\n';
}

std::optional<ParsedServiceGreeting> ParseServiceGreeting(QByteArrayView line)
{
    const auto body = Body(line);
    if (!body)
        return std::nullopt;
    const qsizetype space = body->indexOf(' ');
    // Rejects a body with no space, and one that starts with a space and so has an empty version.
    if (space <= 0)
        return std::nullopt;
    ParsedServiceGreeting parsed;
    parsed.Version = QString::fromUtf8(body->first(space));
    const QByteArrayView rest = body->sliced(space + 1);
    if (rest == "OK") {
        parsed.Admitted = true;
        return parsed;
    }
    constexpr QByteArrayView Refused = "REFUSED ";
    if (!rest.startsWith(Refused))
        return std::nullopt;
    // The sentence may be empty; Admitted stays false whatever follows "REFUSED ".
    parsed.Refusal = QString::fromUtf8(rest.sliced(Refused.size()));
    return parsed;
}

std::optional<QString> ParsePeerGreeting(QByteArrayView line)
{
    const auto body = Body(line);
    // The peer's version must be one non-empty word, with no space.
    if (!body || body->isEmpty() || body->contains(' '))
        return std::nullopt;
    return QString::fromUtf8(*body);
}

} // namespace zelto
