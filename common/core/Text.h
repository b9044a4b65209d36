#pragma once
// Byte-text helpers shared by both programs. Models and files keep single-byte
// text as std::string; conversion to QString happens only at the widget boundary.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace zelto {

// Integer reading as the rest of the system expects it: optional leading blanks
// and sign, then decimal digits, or hexadecimal digits after "$" or "0x", and
// nothing after them. Anything else, or a value out of range, gives nullopt.
std::optional<int32_t> ParseInt32(std::string_view text);
std::optional<int64_t> ParseInt64(std::string_view text);

inline int32_t StrToIntDef(std::string_view text, int32_t def)
{
    return ParseInt32(text).value_or(def);
}
inline int64_t StrToInt64Def(std::string_view text, int64_t def)
{
    return ParseInt64(text).value_or(def);
}

// A number written the one way it is written back: decimal digits only, no
// sign, blanks or leading zeros, at most `max`. Nothing for any other text.
std::optional<uint32_t> ParsePlainDecimal(std::string_view text, uint32_t max);

// Spaces and tabs off both ends: the blanks a user types around a value, and
// HTTP's optional white space around a field value or a list element.
std::string_view TrimBlanks(std::string_view text);

// Every byte from 0 to 32 off both ends: a stored line's padding, control
// characters and stray line-break bytes included.
std::string_view TrimControlsAndSpaces(std::string_view text);

// A TCP port typed by the user: a whole decimal number from 1 to 65535, with
// blanks around it allowed. Anything else, hexadecimal included, gives
// nullopt, so that a typo is never taken for some other port.
std::optional<uint16_t> ParsePortText(std::string_view text);
// The message for a port text that ParsePortText refuses; it names the text.
std::string InvalidPortMessage(std::string_view text);

// Keeps at most maxBytes bytes. When the text is UTF-8 the cut never splits a
// multi-byte character.
std::string CutText(std::string_view text, std::size_t maxBytes);

// Replaces every byte below 32 by a space, so that remote text can never split
// a stored line.
std::string ReplaceControlChars(std::string_view text);

// Drops CR and LF so that a value typed or pasted never spans two file lines.
std::string StripLineBreaks(std::string_view text);

// Widget boundary. Text from the network or a file may be any bytes: valid
// UTF-8 shows as such, anything else as Latin-1. Text typed in a widget is
// stored as UTF-8.
QString ToQString(std::string_view bytes);
std::string FromQString(const QString &text);

} // namespace zelto
