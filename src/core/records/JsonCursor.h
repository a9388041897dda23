#pragma once

#include <QByteArrayView>

#include <string>

// A strict reader over one JSON text held as UTF-8 bytes. It follows RFC 8259 to the
// letter (no comments, no trailing commas, no lone surrogates, no raw control
// characters in strings), because a history line that a stricter reader would reject
// must not slip in here and then be rewritten as if it were sound.
class JsonCursor {
public:
    explicit JsonCursor(QByteArrayView text);

    void skipSpace();
    [[nodiscard]] bool atEnd() const { return m_pos == m_end; }
    // The next byte, or 0 at the end.
    [[nodiscard]] char peek() const { return m_pos == m_end ? '\0' : *m_pos; }
    // Consumes the byte when it is next.
    [[nodiscard]] bool consume(char c);

    // A string token with its escapes resolved, as UTF-8.
    [[nodiscard]] bool readString(std::string& out);
    // The same, without a copy when the string holds no escapes: `out` then points into
    // the text, otherwise into `scratch`.
    [[nodiscard]] bool readString(std::string& scratch, QByteArrayView& out);
    [[nodiscard]] bool readNumber(double& out);
    // true or false.
    [[nodiscard]] bool readBool(bool& out);
    [[nodiscard]] bool readNull();
    // Any value, checked for form and thrown away.
    [[nodiscard]] bool skipValue();

private:
    [[nodiscard]] bool skipValue(int depth);
    [[nodiscard]] bool readLiteral(QByteArrayView word);
    [[nodiscard]] bool readHex4(char32_t& out);

    const char* m_pos;
    const char* m_end;
};
