/*
 * Walks two pointers through one JSON text, checking the grammar byte by byte as it converts
 * values. Each token reader expects its token to start at the current byte and, on success, leaves
 * the position just past it, so callers skip whitespace between tokens themselves. After a failure
 * the position may be in the middle of a token, so the caller has to give the line up rather than
 * try another reader. Nested values are skipped by recursion, with the same token readers checking
 * each part.
 */
#include "records/JsonCursor.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace {

// Deep enough for any value a person would put in a record, shallow enough that a
// hostile line cannot exhaust the stack.
constexpr int maxDepth = 128;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Expects a code point with surrogate pairs already joined, as readString ensures. U+00E9, for
// example, takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

JsonCursor::JsonCursor(QByteArrayView text)
    : m_pos(text.data())
    , m_end(text.data() + text.size())
{
}

// These four bytes are all the whitespace JSON allows; a form feed, for instance, stays put and
// makes the next read fail.
void JsonCursor::skipSpace()
{
    while (m_pos != m_end && (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\n' || *m_pos == '\r'))
        ++m_pos;
}

bool JsonCursor::consume(char c)
{
    if (m_pos == m_end || *m_pos != c)
        return false;
    ++m_pos;
    return true;
}

bool JsonCursor::readHex4(char32_t& out)
{
    // Checked once here, so the loop can read four bytes without testing for the end each time.
    if (m_end - m_pos < 4)
        return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *m_pos++;
        out <<= 4;
        if (c >= '0' && c <= '9')
            out |= static_cast<char32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            out |= static_cast<char32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            out |= static_cast<char32_t>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// Scans ahead with `p` and leaves m_pos on the opening quote, so that the copying overload can
// start the string again when an escape turns up. The view lasts only as long as the text or, for
// a string with escapes, until `scratch` next changes.
bool JsonCursor::readString(std::string& scratch, QByteArrayView& out)
{
    if (m_pos == m_end || *m_pos != '"')
        return false;
    const char* const start = m_pos + 1;
    const char* p = start;
    // The cast matters where char is signed: bytes of text beyond ASCII would be negative there,
    // and so taken for control characters.
    while (p != m_end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    if (p != m_end && *p == '"') {
        out = QByteArrayView(start, p - start);
        m_pos = p + 1;
        return true;
    }
    if (!readString(scratch))
        return false;
    out = QByteArrayView(scratch.data(), static_cast<qsizetype>(scratch.size()));
    return true;
}

bool JsonCursor::readString(std::string& out)
{
    out.clear();
    if (!consume('"'))
        return false;
    // Each turn copies a whole run of plain bytes, then deals with the one byte that ended it: the
    // closing quote, a backslash or a control character.
    for (;;) {
        const char* run = m_pos;
        while (m_pos != m_end && *m_pos != '"' && *m_pos != '\\'
            && static_cast<unsigned char>(*m_pos) >= 0x20)
            ++m_pos;
        out.append(run, static_cast<std::size_t>(m_pos - run));
        if (m_pos == m_end)
            return false;
        const char c = *m_pos++;
        if (c == '"')
            return true;
        if (c != '\\')
            return false; // a raw control character
        if (m_pos == m_end)
            return false;
        switch (*m_pos++) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            char32_t code = 0;
            if (!readHex4(code))
                return false;
            // A low surrogate is valid only as the second half of a pair, which the branch below
            // reads together with its first half.
            if (code >= 0xDC00 && code <= 0xDFFF)
                return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                char32_t low = 0;
                if (!consume('\\') || !consume('u') || !readHex4(low) || low < 0xDC00
                    || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, code);
            break;
        }
        default:
            return false;
        }
    }
}

// Checks the JSON grammar by hand first, because std::from_chars alone would also take forms such
// as "01", "1." or "inf". The position then marks the end of the number, and exactly that range is
// converted.
bool JsonCursor::readNumber(double& out)
{
    const char* const start = m_pos;
    (void)consume('-');
    // After a leading zero no more integer digits are taken: "01" reads as 0 and leaves the "1"
    // for the caller to trip over.
    if (consume('0')) {
        // no leading zeros
    } else if (m_pos != m_end && *m_pos >= '1' && *m_pos <= '9') {
        while (m_pos != m_end && isDigit(*m_pos))
            ++m_pos;
    } else {
        return false;
    }
    if (consume('.')) {
        if (m_pos == m_end || !isDigit(*m_pos))
            return false;
        while (m_pos != m_end && isDigit(*m_pos))
            ++m_pos;
    }
    if (m_pos != m_end && (*m_pos == 'e' || *m_pos == 'E')) {
        ++m_pos;
        if (!consume('+'))
            (void)consume('-');
        if (m_pos == m_end || !isDigit(*m_pos))
            return false;
        while (m_pos != m_end && isDigit(*m_pos))
            ++m_pos;
    }
    // from_chars ignores the locale, so the decimal separator is a point everywhere. A number too
    // large for a double, such as 1e999, comes back as an error and is refused rather than read as
    // infinity.
    const auto [end, error] = std::from_chars(start, m_pos, out);
    return error == std::errc() && end == m_pos;
}

// Moves only on a full match, which lets readBool try one word after the other. What follows the
// word is not looked at: "truex" matches "true" and leaves the "x" for the caller's next check.
bool JsonCursor::readLiteral(QByteArrayView word)
{
    if (m_end - m_pos < word.size() || QByteArrayView(m_pos, word.size()) != word)
        return false;
    m_pos += word.size();
    return true;
}

bool JsonCursor::readBool(bool& out)
{
    if (readLiteral("true")) {
        out = true;
        return true;
    }
    if (readLiteral("false")) {
        out = false;
        return true;
    }
    return false;
}

bool JsonCursor::readNull()
{
    return readLiteral("null");
}

bool JsonCursor::skipValue()
{
    return skipValue(0);
}

bool JsonCursor::skipValue(int depth)
{
    // The outermost value has depth 0, so a value inside 128 containers is still read and one
    // inside 129 is refused.
    if (depth > maxDepth)
        return false;
    std::string scratch;
    double number = 0;
    bool flag = false;
    switch (peek()) {
    case '"':
        return readString(scratch);
    case 't':
    case 'f':
        return readBool(flag);
    case 'n':
        return readNull();
    case '[':
        ++m_pos;
        skipSpace();
        if (consume(']'))
            return true;
        // A comma always leads back to a value, so "[1,]" fails: the "]" goes to readNumber, which
        // refuses it.
        for (;;) {
            skipSpace();
            if (!skipValue(depth + 1))
                return false;
            skipSpace();
            if (consume(']'))
                return true;
            if (!consume(','))
                return false;
        }
    case '{':
        ++m_pos;
        skipSpace();
        if (consume('}'))
            return true;
        // Keys are checked as strings but not compared, so a repeated key passes here.
        for (;;) {
            skipSpace();
            if (!readString(scratch))
                return false;
            skipSpace();
            if (!consume(':'))
                return false;
            skipSpace();
            if (!skipValue(depth + 1))
                return false;
            skipSpace();
            if (consume('}'))
                return true;
            if (!consume(','))
                return false;
        }
    // Anything that cannot start another value lands here, the 0 that peek returns at the end
    // included; readNumber refuses whatever is not a number.
    default:
        return readNumber(number);
    }
}
