/*
 * Byte-level text helpers with no shared state: signed integer parsing in decimal or hex, a strict
 * decimal parser and a port parser, trimming under two padding rules, UTF-8-aware cutting,
 * control-byte cleanup, and conversion to and from QString.
 */
#include "common/core/Text.h"

#include <QString>
#include <QStringDecoder>

#include <limits>

namespace zelto {

namespace {

// Reads the magnitude with sign; hex allows the full unsigned range of the
// target width (as "$FFFFFFFF" is -1 for a 32-bit value).
template <typename T> std::optional<T> parseSigned(std::string_view s)
{
    using U = std::make_unsigned_t<T>;
    // Only spaces are skipped before the sign; a tab, or any byte after the digits, makes the text
    // fail.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= s.size())
        return std::nullopt;
    unsigned long long value = 0;
    // Decimal allows one more when negative: for int32 the limit is 2147483648, so "-2147483648"
    // fits and "2147483648" does not.
    const unsigned long long limit =
        hex ? std::numeric_limits<U>::max()
            : static_cast<unsigned long long>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        const unsigned base = hex ? 16 : 10;
        // An exact overflow test made before multiplying: for "2147483648", at the last digit
        // value is 214748364 and (2147483647 - 8) / 10 = 214748363, so the text is refused.
        if (value > (limit - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    U bits = static_cast<U>(value);
    // Negation is done in the unsigned type, which wraps: 2147483648 becomes 0x80000000, which
    // reads back as INT32_MIN.
    if (negative)
        bits = static_cast<U>(U(0) - bits);
    return static_cast<T>(bits);
}

} // namespace

std::optional<int32_t> ParseInt32(std::string_view text)
{
    return parseSigned<int32_t>(text);
}
std::optional<int64_t> ParseInt64(std::string_view text)
{
    return parseSigned<int64_t>(text);
}

namespace {

template <typename IsPadding> std::string_view TrimWith(std::string_view text, IsPadding isPadding)
{
    // The cast keeps bytes from 128 up positive, so the c <= 32 rule never strips UTF-8 bytes.
    while (!text.empty() && isPadding(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isPadding(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<uint32_t> ParsePlainDecimal(std::string_view text, uint32_t max)
{
    // Ten digits cover 4294967295, and a uint64_t cannot overflow on ten; a lone "0" passes, but
    // "07" does not.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > max)
        return std::nullopt;
    return uint32_t(value);
}

std::string_view TrimBlanks(std::string_view text)
{
    return TrimWith(text, [](unsigned char c) { return c == ' ' || c == '\t'; });
}

std::string_view TrimControlsAndSpaces(std::string_view text)
{
    return TrimWith(text, [](unsigned char c) { return c <= 32; });
}

std::optional<uint16_t> ParsePortText(std::string_view text)
{
    text = TrimBlanks(text);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        value = value * 10 + unsigned(c - '0');
        // Checked after each digit, so value never passes 655359; leading zeros are allowed
        // ("0080" gives 80), but "0" is refused below.
        if (value > 65535)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return uint16_t(value);
}

std::string InvalidPortMessage(std::string_view text)
{
    return "'" + std::string(text) +
           "' is not a valid port number. Enter a whole number from 1 to 65535.";
}

std::string CutText(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    auto isContinuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t end = maxBytes;
    // When the cut lands inside a UTF-8 sequence, cut before its lead byte.
    if (isContinuation(end)) {
        // Walks back over at most three continuation bytes. For "aé" (61 C3 A9) with maxBytes 2,
        // text[2] is a continuation byte, lead stops at 1 on C3, and the result is "a". When no
        // lead byte is found, the cut stays at maxBytes.
        std::size_t lead = end;
        while (lead > 0 && end - lead < 3 && isContinuation(lead))
            --lead;
        if (static_cast<unsigned char>(text[lead]) >= 0xC0)
            end = lead;
    }
    return std::string(text.substr(0, end));
}

std::string ReplaceControlChars(std::string_view text)
{
    std::string out(text);
    // Works byte by byte, so bytes from 128 up, UTF-8 included, are left as they are.
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    return out;
}

std::string StripLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

QString ToQString(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // One invalid sequence anywhere sends the whole text to Latin-1, never a mix of the two.
    if (!decoder.hasError())
        return text;
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string FromQString(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace zelto
