/*
 * Tests how the four locale variables become the user's interface language: the numeric language
 * id and nation number from `platform::user_ui_language` and `platform::user_geo_nation`, and the
 * short code from `ui_language`. Each case writes the variables into a `test::StandIn` machine and
 * then asks again. The tables pin down several rules: which variable wins, how a territory changes
 * the id and sets the nation, and which locales fall back to the same id as "en_US" with no
 * nation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "install/system_checks.h"
#include "platform/ui_locale.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {

// The four variables that name the user's locale; unset unless given.
struct Locale {
    std::optional<std::string> language, lc_all, lc_messages, lang;
};

// All four variables are written every time, and an empty optional leaves its variable unset.
// Because of this, a case in a loop never keeps a value left by the case before it on the same
// machine.
void use_locale(test::StandIn& machine, const Locale& l) {
    machine.set_env("LANGUAGE", l.language);
    machine.set_env("LC_ALL", l.lc_all);
    machine.set_env("LC_MESSAGES", l.lc_messages);
    machine.set_env("LANG", l.lang);
}

// Only LANG is given, so the precedence of the other three variables plays no part in the cases
// built with it.
Locale lang(const char* value) {
    return {std::nullopt, std::nullopt, std::nullopt, value};
}

// Going by the rows, the territory picks both the sublanguage and the nation. For example, "de_AT"
// and "de_DE" give different ids. "ru_BY", "uk_BY" and "be_BY" keep the ids of their own languages
// but all give nation 29. An encoding suffix or an "@euro" modifier changes nothing. An unknown
// territory keeps the language's default id ("de_QQ" gives the same id as "de"). An unknown
// language gives the same id as "C", "POSIX" and nothing set.
TEST(UiLocale, LanguageIdsOfHostLocales) {
    test::StandIn machine;
    struct Case {
        Locale locale;
        std::uint16_t id;
        int nation;
    } cases[] = {
        {lang("de_DE.UTF-8"), 0x0407, 94},
        {lang("de_AT.UTF-8"), 0x0C07, 14},
        {lang("de_CH.UTF-8"), 0x0807, 223},
        {lang("es_ES.UTF-8"), 0x0C0A, 217},
        {lang("es_MX.UTF-8"), 0x080A, 166},
        {lang("pt_BR.UTF-8"), 0x0416, 32},
        {lang("pt_PT.UTF-8"), 0x0816, 193},
        {lang("ru_RU.UTF-8"), 0x0419, 203},
        {lang("ru_BY.UTF-8"), 0x0419, 29},
        {lang("ru_KZ.UTF-8"), 0x0419, 137},
        {lang("uk_UA.UTF-8"), 0x0422, 241},
        {lang("uk_BY.UTF-8"), 0x0422, 29},
        {lang("be_BY.UTF-8"), 0x0423, 29},
        {lang("fr_FR.UTF-8"), 0x040C, 84},
        {lang("zh_CN.UTF-8"), 0x0804, 45},
        {lang("en_US.UTF-8"), 0x0409, 244},
        {lang("en_GB.UTF-8"), 0x0809, 242},
        {lang("de_AT@euro"), 0x0C07, 14},
        // Without a territory: the primary language with the default sublanguage, no nation.
        {lang("de"), 0x0407, -1},
        {lang("pt.UTF-8"), 0x0416, -1},
        {lang("ru"), 0x0419, -1},
        {lang("be"), 0x0423, -1},
        // Unknown language or territory, and the default locales.
        {lang("xx_QQ.UTF-8"), 0x0409, -1},
        {lang("de_QQ"), 0x0407, -1},
        {lang("C"), 0x0409, -1},
        {lang("C.UTF-8"), 0x0409, -1},
        {lang("POSIX"), 0x0409, -1},
        {Locale{}, 0x0409, -1},
    };
    for (const auto& c : cases) {
        use_locale(machine, c.locale);
        // The label names the case in a failure message, and "(unset)" stands for the all-empty
        // Locale.
        const std::string name = c.locale.lang.value_or("(unset)");
        EXPECT_EQ(platform::user_ui_language(), c.id) << name;
        EXPECT_EQ(platform::user_geo_nation(), c.nation) << name;
    }
}

// LANGUAGE is a colon-separated list and only its first non-empty entry counts, so "de_AT:ru_RU"
// yields the "de_AT" id. A variable that is set but empty is passed over like an unset one. A "C"
// found first still decides, which gives the English id even though LANG is German.
TEST(UiLocale, TheFirstSetVariableDecides) {
    test::StandIn machine;
    struct Case {
        const char* name;
        Locale locale;
        std::uint16_t id;
    } cases[] = {
        {"LANGUAGE first", {"de_AT:ru_RU", "fr_FR.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"}, 0x0C07},
        {"LANGUAGE's first non-empty entry",
         {":pt_BR", std::nullopt, std::nullopt, "ru_RU"},
         0x0416},
        {"empty LANGUAGE is skipped", {"", "es_MX.UTF-8", std::nullopt, "ru_RU"}, 0x080A},
        {"empty LC_ALL is skipped", {std::nullopt, "", "uk_UA.UTF-8", "de_DE.UTF-8"}, 0x0422},
        {"then LANG", {std::nullopt, std::nullopt, std::nullopt, "be_BY.UTF-8"}, 0x0423},
        {"C in front decides", {"C", std::nullopt, std::nullopt, "de_DE.UTF-8"}, 0x0409},
    };
    for (const auto& c : cases) {
        use_locale(machine, c.locale);
        EXPECT_EQ(platform::user_ui_language(), c.id) << c.name;
    }
}

// Only German, Portuguese, Spanish, Russian, Belarusian and Ukrainian have their own codes here,
// and every other locale gets "en". Russian in Belarus gives "be", while Ukrainian in Belarus
// stays "uk" and Belarusian in Russia stays "be".
TEST(UiLanguage, CodesOfTheInterfaceLanguages) {
    test::StandIn machine;
    struct Case {
        Locale locale;
        const char* code;
    } cases[] = {
        {lang("de_AT.UTF-8"), "de"},
        {lang("pt_BR.UTF-8"), "pt"},
        {lang("es_MX.UTF-8"), "es"},
        {lang("ru_RU.UTF-8"), "ru"},
        {lang("ru_BY.UTF-8"), "be"},
        {lang("ru_KZ.UTF-8"), "ru"},
        {lang("uk_BY.UTF-8"), "uk"},
        {lang("uk_UA.UTF-8"), "uk"},
        {lang("be_BY.UTF-8"), "be"},
        {lang("be_RU.UTF-8"), "be"},
        {lang("fr_FR.UTF-8"), "en"},
        {lang("zh_CN.UTF-8"), "en"},
        {lang("en_GB.UTF-8"), "en"},
        {lang("C"), "en"},
        {Locale{}, "en"},
        // LANGUAGE over LANG; the nation may come from a later variable.
        {{"de_DE", std::nullopt, std::nullopt, "ru_RU.UTF-8"}, "de"},
        {{"ru", std::nullopt, std::nullopt, "ru_BY.UTF-8"}, "be"},
    };
    // In the last row, LANGUAGE holds "ru" with no territory and LANG supplies "BY". The result is
    // the same as for "ru_BY", namely "be".
    for (const auto& c : cases) {
        use_locale(machine, c.locale);
        EXPECT_EQ(ui_language(), c.code)
            << c.locale.language.value_or("") << " " << c.locale.lang.value_or("(unset)");
    }
}

// No result is cached between calls. Changing only LANG's territory turns "ru" into "be", and then
// setting LANGUAGE overrides LANG altogether.
TEST(UiLanguage, IsAskedAnewAtEveryCall) {
    test::StandIn machine;
    use_locale(machine, lang("ru_RU.UTF-8"));
    EXPECT_EQ(ui_language(), "ru");
    use_locale(machine, lang("ru_BY.UTF-8"));
    EXPECT_EQ(ui_language(), "be");
    machine.set_env("LANGUAGE", "pt_PT");
    EXPECT_EQ(ui_language(), "pt");
}

}  // namespace
}  // namespace vintrela
