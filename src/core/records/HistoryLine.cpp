/*
 * Turns a history entry into one line of JSON and back. Encoding writes the keys in alphabetical
 * order into a local buffer and hands it over only when complete; decoding makes a single pass
 * with a cursor, picks the target field by key name and accepts the line only if all required
 * fields were read. Line feeds inside texts are escaped, which is what lets the history file hold
 * one record per line.
 */
#include "records/HistoryLine.h"

#include "records/InternetDate.h"
#include "records/JsonCursor.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace HistoryLine {
namespace {

// Works on UTF-8 bytes. The bytes of a multi-byte character are all 0x80 or above, so they match
// none of the escapes and pass through unchanged.
void appendString(QByteArray& out, const QString& value)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = value.toUtf8();
    out += '"';
    for (const char c : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative, pass
        // the test for control characters and index outside the hex table.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendKey(QByteArray& out, const char* key)
{
    // The last byte shows whether a comma is due: straight after the opening brace there is none,
    // after a value there is one. The buffer must not be empty here, since back() needs a byte to
    // look at.
    if (out.back() != '{')
        out += ',';
    out += '"';
    out += key;
    out += "\":";
}

// Only a missing value leaves the key out; an empty string is still written, so the two stay
// distinct when read back.
void appendOptional(QByteArray& out, const char* key, const std::optional<QString>& value)
{
    if (!value)
        return;
    appendKey(out, key);
    appendString(out, *value);
}

enum class Field {
    Unknown,
    AudioFile,
    AudioSeconds,
    Cleaned,
    Date,
    Error,
    Id,
    Mode,
    Model,
    PastedInto,
    Raw,
    Text
};

Field fieldOf(QByteArrayView key)
{
    static constexpr std::pair<std::string_view, Field> names[] = {
        {"audioFile", Field::AudioFile},
        {"audioSeconds", Field::AudioSeconds},
        {"cleaned", Field::Cleaned},
        {"date", Field::Date},
        {"error", Field::Error},
        {"id", Field::Id},
        {"mode", Field::Mode},
        {"model", Field::Model},
        {"pastedInto", Field::PastedInto},
        {"raw", Field::Raw},
        {"text", Field::Text},
    };
    const std::string_view wanted(key.data(), static_cast<std::size_t>(key.size()));
    for (const auto& [name, field] : names) {
        if (wanted == name)
            return field;
    }
    return Field::Unknown;
}

bool readText(JsonCursor& cursor, std::string& scratch, QString& out)
{
    QByteArrayView bytes;
    if (!cursor.readString(scratch, bytes))
        return false;
    // Copies the text, so the result does not depend on the scratch buffer, which decode reuses
    // for the next value.
    out = QString::fromUtf8(bytes);
    return true;
}

bool readOptional(JsonCursor& cursor, std::string& scratch, std::optional<QString>& out)
{
    // One character of lookahead decides: a string starts with a quote, so 'n' can only begin
    // null. An explicit null and an absent key end up the same, with no value.
    if (cursor.peek() == 'n') {
        out.reset();
        return cursor.readNull();
    }
    QString text;
    if (!readText(cursor, scratch, text))
        return false;
    out = std::move(text);
    return true;
}

} // namespace

// Fails when the date formats to nothing or the seconds are infinite or NaN, which JSON cannot
// express. On failure the output is untouched, so History::update can append many entries to one
// buffer without leaving a partial line.
bool encode(const HistoryEntry& entry, QByteArray& out)
{
    const QByteArray date = InternetDate::format(entry.date);
    if (date.isEmpty() || !std::isfinite(entry.audioSeconds))
        return false;
    // Without a format argument, to_chars gives the shortest text that reads back as the same
    // double, whatever the locale. That takes at most 24 characters, so the buffer is large
    // enough.
    char number[32];
    const auto [numberEnd, error]
        = std::to_chars(number, number + sizeof number, entry.audioSeconds);
    if (error != std::errc())
        return false;

    QByteArray line;
    // An estimate to avoid regrowth, not a limit: two texts of 100 characters each reserve 256 +
    // 400 = 656 bytes, and longer content just grows the buffer.
    line.reserve(256 + 2 * (entry.raw.size() + entry.text.size()));
    line += '{';
    appendOptional(line, "audioFile", entry.audioFile);
    appendKey(line, "audioSeconds");
    line.append(number, numberEnd - number);
    appendKey(line, "cleaned");
    line += entry.cleaned ? "true" : "false";
    appendKey(line, "date");
    line += '"' + date + '"';
    appendOptional(line, "error", entry.error);
    appendKey(line, "id");
    appendString(line, entry.id);
    appendOptional(line, "mode", entry.mode);
    appendOptional(line, "model", entry.model);
    appendOptional(line, "pastedInto", entry.pastedInto);
    appendKey(line, "raw");
    appendString(line, entry.raw);
    appendKey(line, "text");
    appendString(line, entry.text);
    line += '}';
    out += line;
    return true;
}

std::optional<QByteArray> encode(const HistoryEntry& entry)
{
    QByteArray out;
    if (!encode(entry, out))
        return std::nullopt;
    return out;
}

std::optional<HistoryEntry> decode(QByteArrayView line)
{
    // Qt's check refuses overlong forms and surrogates, which the text fields must not
    // carry back out.
    if (!line.isValidUtf8())
        return std::nullopt;
    JsonCursor cursor(line);
    HistoryEntry entry;
    // One flag for each required field. A key that occurs twice is read twice, and the later value
    // stands.
    bool hasId = false, hasDate = false, hasSeconds = false, hasRaw = false, hasText = false,
         hasCleaned = false;
    std::string keyScratch;
    std::string value;

    cursor.skipSpace();
    if (!cursor.consume('{'))
        return std::nullopt;
    cursor.skipSpace();
    // An empty object gets past the parsing but fails the final check, since none of the flags is
    // set.
    if (!cursor.consume('}')) {
        for (;;) {
            cursor.skipSpace();
            QByteArrayView key;
            if (!cursor.readString(keyScratch, key))
                return std::nullopt;
            cursor.skipSpace();
            if (!cursor.consume(':'))
                return std::nullopt;
            cursor.skipSpace();
            bool ok = false;
            switch (fieldOf(key)) {
            case Field::Id:
                ok = hasId = readText(cursor, value, entry.id);
                break;
            case Field::Date: {
                QByteArrayView date;
                if (cursor.readString(value, date)) {
                    entry.date = InternetDate::parse(date);
                    // A string that does not parse as a date rejects the whole line, just like a
                    // value of the wrong type.
                    ok = hasDate = entry.date.isValid();
                }
                break;
            }
            case Field::AudioSeconds:
                ok = hasSeconds = cursor.readNumber(entry.audioSeconds);
                break;
            case Field::Raw:
                ok = hasRaw = readText(cursor, value, entry.raw);
                break;
            case Field::Text:
                ok = hasText = readText(cursor, value, entry.text);
                break;
            case Field::Cleaned:
                ok = hasCleaned = cursor.readBool(entry.cleaned);
                break;
            case Field::Model:
                ok = readOptional(cursor, value, entry.model);
                break;
            case Field::PastedInto:
                ok = readOptional(cursor, value, entry.pastedInto);
                break;
            case Field::Error:
                ok = readOptional(cursor, value, entry.error);
                break;
            case Field::AudioFile:
                ok = readOptional(cursor, value, entry.audioFile);
                break;
            case Field::Mode:
                ok = readOptional(cursor, value, entry.mode);
                break;
            case Field::Unknown:
                // Stepping over unknown keys keeps lines with extra fields loadable, but the entry
                // has no place for them, so a rewrite by History::update drops them.
                ok = cursor.skipValue();
                break;
            }
            if (!ok)
                return std::nullopt;
            cursor.skipSpace();
            if (cursor.consume('}'))
                break;
            if (!cursor.consume(','))
                return std::nullopt;
        }
    }
    cursor.skipSpace();
    // Anything but space after the closing brace rejects the line, so two records run together
    // count as none. The optional fields may be missing without harm.
    if (!cursor.atEnd() || !(hasId && hasDate && hasSeconds && hasRaw && hasText && hasCleaned))
        return std::nullopt;
    return entry;
}

} // namespace HistoryLine
