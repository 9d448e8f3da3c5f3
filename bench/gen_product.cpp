// Writes a product tree of the shipped archive's shape into a folder: 1,835 files of
// 31,429,500 bytes in all, "Vintrela.exe" first and largest, "README.txt" second, the rest under
// "tweaks" and "modules" with many UTF-8 names. The content mixes incompressible runs with
// word-like text so that `xz -9e` packs the archive to about 39 %, as it does the real product.
// The entry order for the archive goes to standard output, one name a line. Deterministic.
//
//   gen_product OUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 1835;
constexpr std::uint64_t kTotal = 31'429'500;
constexpr std::uint64_t kExeSize = 10'213'376;
// Share of 4 KiB blocks filled with random bytes; the rest is text that packs to about 16 %.
constexpr double kRandomShare = 0.20;

struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

const char* const kCyrillic[] = {
    "настройки", "интерфейс",    "локализация", "расширенный", "режим",
    "профиль",   "пользователь", "панель",      "навигация",   "оформление",
    "сценарий",  "автозапуск",   "уведомления", "сеть",        "производительность",
    "журнал",    "обновление",   "резерв",      "шрифты",      "темы",
    "звук",      "клавиатура",   "мышь",        "экран",       "безопасность",
    "модуль",    "ресурсы",      "строки",      "значки",      "помощник"};
const char* const kLatin[] = {"core",   "shell",  "render", "input", "audio", "net",
                              "update", "themes", "fonts",  "agent", "cache", "privacy"};
const char* const kTweakExt[] = {".json", ".ini", ".reg", ".txt"};
const char* const kModuleExt[] = {".dll", ".lua", ".json", ".dat", ".cfg"};

std::string word(Rng& r) {
    return r.below(4) == 0 ? kLatin[r.below(std::size(kLatin))]
                           : kCyrillic[r.below(std::size(kCyrillic))];
}

std::string phrase(Rng& r, int words) {
    std::string out = word(r);
    for (int i = 1; i < words; ++i) out += "_" + word(r);
    return out;
}

// A few hundred pseudo-words for the text part of the content.
std::vector<std::string> vocabulary(Rng& r) {
    const char* syl[] = {"ka",  "lo", "mi", "ren", "to", "vas", "el", "qu", "dor", "ni",
                         "pra", "zu", "te", "lin", "xo", "ber", "sa", "ti", "mon", "ex"};
    std::vector<std::string> v;
    for (int i = 0; i < 400; ++i) {
        std::string w;
        const std::size_t n = 1 + r.below(3);
        for (std::size_t k = 0; k < n; ++k) w += syl[r.below(std::size(syl))];
        v.push_back(w);
    }
    return v;
}

void fill_content(Rng& r, const std::vector<std::string>& vocab, std::vector<char>& buf,
                  std::uint64_t size) {
    buf.clear();
    buf.reserve(size);
    while (buf.size() < size) {
        const std::size_t block = std::min<std::uint64_t>(4096, size - buf.size());
        if (r.unit() < kRandomShare) {
            for (std::size_t i = 0; i < block; ++i) buf.push_back(static_cast<char>(r.next()));
        } else {
            std::size_t end = buf.size() + block;
            while (buf.size() < end) {
                const std::string& w = vocab[r.below(vocab.size())];
                for (char c : w) {
                    if (buf.size() == end) break;
                    buf.push_back(c);
                }
                if (buf.size() < end) buf.push_back(r.below(12) == 0 ? '\n' : ' ');
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gen_product OUT_DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    Rng r{20240601};
    const auto vocab = vocabulary(r);

    std::vector<std::string> names = {"Vintrela.exe", "README.txt"};
    std::set<std::string> seen(names.begin(), names.end());
    while (names.size() < kEntries) {
        std::string n;
        if (r.below(3) == 0) {
            n = "tweaks/" + phrase(r, 3) + "/" + phrase(r, 5);
            n += kTweakExt[r.below(std::size(kTweakExt))];
        } else {
            n = "modules/" + phrase(r, 2) + "/" + phrase(r, 2) + "/" + phrase(r, 4);
            n += kModuleExt[r.below(std::size(kModuleExt))];
        }
        if (seen.insert(n).second) names.push_back(n);
    }
    std::sort(names.begin() + 2, names.end());

    // Sizes: a fixed executable, a short README, the rest spread log-normally over what is left.
    std::vector<std::uint64_t> sizes(kEntries);
    sizes[0] = kExeSize;
    sizes[1] = 2'911;
    std::vector<double> w(kEntries, 0.0);
    double wsum = 0;
    for (int i = 2; i < kEntries; ++i) {
        w[i] =
            std::exp(1.6 * std::sqrt(-2 * std::log(1 - r.unit())) * std::cos(6.283185 * r.unit()));
        wsum += w[i];
    }
    const std::uint64_t rest = kTotal - sizes[0] - sizes[1];
    std::uint64_t given = 0;
    for (int i = 2; i < kEntries; ++i) {
        sizes[i] = static_cast<std::uint64_t>(static_cast<double>(rest) * w[i] / wsum);
        given += sizes[i];
    }
    sizes[kEntries - 1] += rest - given;  // the exact total

    std::vector<char> buf;
    for (int i = 0; i < kEntries; ++i) {
        const fs::path p = out / fs::path(names[i]);
        fs::create_directories(p.parent_path());
        if (i == 1) {
            const std::string line = "Vintrela: sample product files for the unpack benchmark.\n";
            buf.clear();
            while (buf.size() < sizes[1]) buf.push_back(line[buf.size() % line.size()]);
        } else {
            fill_content(r, vocab, buf, sizes[i]);
        }
        std::ofstream f(p, std::ios::binary);
        f.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (!f) {
            std::cerr << "gen_product: cannot write " << p << "\n";
            return 1;
        }
        std::cout << names[i] << "\n";
    }
    return 0;
}
