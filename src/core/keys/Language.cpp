/*
 * Holds the fixed table of languages that can be picked and answers two questions about a code:
 * what it is called and whether it is listed. Both lookups walk the same list, so adding one row
 * there makes a code selectable, gives it a name and lets Mode::fromRawValue accept it.
 */
#include "keys/Language.h"

const QList<Language>& Language::all()
{
    // Built on the first call and shared by all later ones; C++ makes the initialisation of a
    // local static thread-safe. Codes must be lower case and unique: the lookups compare exactly
    // and stop at the first match, so a second row with the same code would never be reached.
    static const QList<Language> languages{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ar"), QStringLiteral("Arabic")},
        {QStringLiteral("ca"), QStringLiteral("Catalan")},
        {QStringLiteral("zh"), QStringLiteral("Chinese")},
        {QStringLiteral("cs"), QStringLiteral("Czech")},
        {QStringLiteral("da"), QStringLiteral("Danish")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},
        {QStringLiteral("fi"), QStringLiteral("Finnish")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("el"), QStringLiteral("Greek")},
        {QStringLiteral("he"), QStringLiteral("Hebrew")},
        {QStringLiteral("hi"), QStringLiteral("Hindi")},
        {QStringLiteral("hu"), QStringLiteral("Hungarian")},
        {QStringLiteral("id"), QStringLiteral("Indonesian")},
        {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},
        {QStringLiteral("ms"), QStringLiteral("Malay")},
        {QStringLiteral("no"), QStringLiteral("Norwegian")},
        {QStringLiteral("fa"), QStringLiteral("Persian")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("ro"), QStringLiteral("Romanian")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("sv"), QStringLiteral("Swedish")},
        {QStringLiteral("tl"), QStringLiteral("Tagalog")},
        {QStringLiteral("ta"), QStringLiteral("Tamil")},
        {QStringLiteral("th"), QStringLiteral("Thai")},
        {QStringLiteral("tr"), QStringLiteral("Turkish")},
        {QStringLiteral("uk"), QStringLiteral("Ukrainian")},
        {QStringLiteral("ur"), QStringLiteral("Urdu")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamese")},
    };
    return languages;
}

QString Language::named(QStringView code)
{
    for (const Language& language : all()) {
        if (language.code == code)
            return language.name;
    }
    // Makes an owned copy, since the view does not keep its characters alive for the caller.
    return code.toString();
}

// The comparison is case-sensitive: "vi" is known, while "VI" and an empty code are not.
bool Language::isKnown(QStringView code)
{
    for (const Language& language : all()) {
        if (language.code == code)
            return true;
    }
    return false;
}
