#include "platform/ui_locale.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/env.h"

namespace vintrela::platform {

namespace {

constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr int kGeoNotAvailable = -1;  // GEOID_NOT_AVAILABLE

// A host locale name split as language[_TERRITORY][.codeset][@modifier].
struct LocaleName {
    std::string language;   // lower case, e.g. "de"
    std::string territory;  // upper case, e.g. "AT"; empty when none
};

std::optional<LocaleName> parse_locale(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    LocaleName out;
    const auto sep = name.find_first_of("_-");
    out.language = ascii_lower(name.substr(0, sep));
    if (sep != std::string_view::npos) {
        for (char c : name.substr(sep + 1)) {
            out.territory += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    if (out.language.empty()) return std::nullopt;
    return out;
}

// One of the variables that name the user's locale: whether it is set to something, and the
// locale it names (nothing for "C", "POSIX" and unreadable names).
struct LocaleSetting {
    bool set = false;
    std::optional<LocaleName> locale;
};

// In the order gettext asks them: the first non-empty entry of LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG. Read anew at every call.
std::array<LocaleSetting, 4> user_locales() {
    std::array<LocaleSetting, 4> out;
    if (auto v = env_var("LANGUAGE")) {
        std::string_view rest = *v;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            if (!entry.empty()) {
                out[0] = {true, parse_locale(entry)};
                break;
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    const char* const vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (auto v = env_var(vars[i]); v && !v->empty()) out[i + 1] = {true, parse_locale(*v)};
    }
    return out;
}

struct Language {
    std::string_view code;
    std::uint16_t primary;
};

// ISO 639-1 code to the Windows primary language id.
constexpr Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"tg", 0x28}, {"fa", 0x29}, {"vi", 0x2A},
    {"hy", 0x2B}, {"az", 0x2C}, {"ka", 0x37}, {"hi", 0x39}, {"kk", 0x3F}, {"ky", 0x40},
    {"tk", 0x42}, {"uz", 0x43}, {"mn", 0x50},
};

struct Sublanguage {
    std::string_view language;
    std::string_view territory;
    std::uint16_t id;
};

// Language and territory pairs whose Windows language id is not the primary language's
// default; every other territory gets the default sublanguage.
constexpr Sublanguage kSublanguages[] = {
    {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"de", "LI", 0x1407}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "GT", 0x100A}, {"es", "CR", 0x140A},
    {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A}, {"es", "CO", 0x240A},
    {"es", "PE", 0x280A}, {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A}, {"es", "CL", 0x340A},
    {"es", "UY", 0x380A}, {"es", "US", 0x540A}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "CH", 0x0810}, {"nl", "BE", 0x0813},
    {"nn", "NO", 0x0814}, {"nn", "", 0x0814},   {"pt", "PT", 0x0816}, {"ru", "MD", 0x0819},
    {"sv", "FI", 0x081D},
};

struct Nation {
    std::string_view territory;
    int geo_id;
};

// ISO 3166 territory to the Windows nation id (GEOCLASS_NATION).
constexpr Nation kNations[] = {
    {"AM", 7},   {"AR", 11},  {"AT", 14},  {"AU", 12},  {"AZ", 5},   {"BE", 21},  {"BG", 35},
    {"BR", 32},  {"BY", 29},  {"CA", 39},  {"CH", 223}, {"CL", 46},  {"CN", 45},  {"CO", 51},
    {"CZ", 75},  {"DE", 94},  {"DK", 61},  {"EE", 70},  {"ES", 217}, {"FI", 77},  {"FR", 84},
    {"GB", 242}, {"GE", 88},  {"HK", 104}, {"IE", 68},  {"IN", 113}, {"IT", 118}, {"JP", 122},
    {"KG", 130}, {"KR", 134}, {"KZ", 137}, {"LI", 145}, {"LT", 141}, {"LU", 147}, {"LV", 140},
    {"MD", 152}, {"MX", 166}, {"NL", 176}, {"NO", 177}, {"NZ", 183}, {"PE", 187}, {"PL", 191},
    {"PT", 193}, {"RO", 200}, {"RU", 203}, {"SE", 221}, {"SG", 215}, {"SK", 143}, {"TJ", 228},
    {"TM", 238}, {"TR", 235}, {"TW", 237}, {"UA", 241}, {"US", 244}, {"UZ", 247}, {"VE", 249},
};

}  // namespace

std::uint16_t user_ui_language() {
    // The first variable that is set decides, even when it says "C".
    std::optional<LocaleName> locale;
    for (const auto& setting : user_locales()) {
        if (setting.set) {
            locale = setting.locale;
            break;
        }
    }
    if (!locale) return kEnglishUs;
    for (const auto& s : kSublanguages) {
        if (s.language == locale->language && s.territory == locale->territory) return s.id;
    }
    for (const auto& l : kLanguages) {
        // SUBLANG_DEFAULT (1) in the upper six bits.
        if (l.code == locale->language) return static_cast<std::uint16_t>(l.primary | (1 << 10));
    }
    return kEnglishUs;
}

int user_geo_nation() {
    // The nation is the territory of the first locale that names one, so that LANGUAGE=ru
    // with LANG=ru_BY.UTF-8 still places the user in Belarus.
    for (const auto& setting : user_locales()) {
        if (!setting.locale || setting.locale->territory.empty()) continue;
        for (const auto& n : kNations) {
            if (n.territory == setting.locale->territory) return n.geo_id;
        }
        return kGeoNotAvailable;
    }
    return kGeoNotAvailable;
}

}  // namespace vintrela::platform
