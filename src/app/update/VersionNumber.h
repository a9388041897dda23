#pragma once

#include <QList>
#include <QString>

#include <compare>
#include <optional>

// A release number such as 0.10.2: dot-separated whole numbers compared one by one, so
// 0.10.0 is newer than 0.9.2 and 1.2 equals 1.2.0. Anything else (letters, empty parts, a
// leading "v", signs) is not a version at all, so a broken feed can never look newer.
class VersionNumber {
public:
    [[nodiscard]] static std::optional<VersionNumber> parse(const QString& text);

    [[nodiscard]] std::strong_ordering operator<=>(const VersionNumber& other) const;
    [[nodiscard]] bool operator==(const VersionNumber& other) const
    {
        return (*this <=> other) == std::strong_ordering::equal;
    }

    [[nodiscard]] QString toString() const;

private:
    explicit VersionNumber(QList<quint32> parts)
        : m_parts(std::move(parts))
    {
    }

    QList<quint32> m_parts;
};
