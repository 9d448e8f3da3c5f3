// The stand-in machine's registry: one JSON file under <machine root>/registry, read whole for
// every call and replaced whole (temporary file, then rename) for every change, under a
// flock on a lock file beside it. The format is written down in docs/registry-store.md.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/json_text.h"
#include "base/text.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/posix/host_seams.h"
#include "platform/posix/lock_file.h"
#include "platform/posix/registry_keys.h"
#include "platform/posix/standin_machine.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

struct RegKeyData {
    Hive hive;
    std::vector<std::string> path;  // after redirection
    bool writable;
};

void RegKeyClose::operator()(RegKeyData* key) const noexcept {
    delete key;
}

namespace {

constexpr std::string_view kFormatName = "vintrela-registry";
constexpr int kFormatVersion = 1;
constexpr std::string_view kHklmName = "HKEY_LOCAL_MACHINE";
constexpr std::string_view kHkcuName = "HKEY_CURRENT_USER";

using standin::child;
using standin::find_value;
using standin::hive_root;
using standin::Key;
using standin::kMaxKeyDepth;
using standin::resolve;
using standin::Store;
using standin::Value;
using standin::walk;

// ---- the file format -----------------------------------------------------------------------

using Json = nlohmann::ordered_json;

std::string to_hex(const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

Json key_to_json(const Key& key, bool with_name) {
    Json j = Json::object();
    if (with_name) j["name"] = key.name;
    Json values = Json::array();
    for (const Value& v : key.values) {
        values.push_back(Json{{"name", v.name}, {"type", v.type}, {"data", to_hex(v.data)}});
    }
    j["values"] = std::move(values);
    Json subkeys = Json::array();
    for (const Key& k : key.subkeys) subkeys.push_back(key_to_json(k, true));
    j["subkeys"] = std::move(subkeys);
    return j;
}

std::string serialize(const Store& store) {
    Json j = Json::object();
    j["format"] = kFormatName;
    j["version"] = kFormatVersion;
    j["hives"] = Json{{kHklmName, key_to_json(store.hklm, false)},
                      {kHkcuName, key_to_json(store.hkcu, false)}};
    // Names are sanitised on the way in; replacing stays as a guard so that saving never throws.
    return json_text(j, 1) + "\n";
}

// Reads one key object at `depth` (a hive is 0); the error says what is wrong with it.
std::expected<void, std::string> key_from_json(const Json& j, std::size_t depth, Key& out) {
    const bool with_name = depth > 0;
    if (depth > kMaxKeyDepth)
        return std::unexpected(
            fill("keys are nested deeper than {} levels", {std::to_string(kMaxKeyDepth)}));
    if (!j.is_object()) return std::unexpected("a key is not an object");
    if (with_name) {
        auto name = j.find("name");
        if (name == j.end() || !name->is_string()) return std::unexpected("a key has no name");
        out.name = name->get<std::string>();
        if (out.name.empty() || out.name.find('\\') != std::string::npos) {
            return std::unexpected("a key name is empty or holds a backslash");
        }
    }
    auto values = j.find("values");
    auto subkeys = j.find("subkeys");
    if (values == j.end() || !values->is_array() || subkeys == j.end() || !subkeys->is_array()) {
        return std::unexpected("a key has no value or subkey list");
    }
    std::unordered_set<std::string> seen;
    for (const Json& v : *values) {
        if (!v.is_object()) return std::unexpected("a value is not an object");
        auto name = v.find("name");
        auto type = v.find("type");
        auto data = v.find("data");
        if (name == v.end() || !name->is_string() || type == v.end() ||
            !type->is_number_unsigned() || data == v.end() || !data->is_string()) {
            return std::unexpected("a value lacks its name, type or data");
        }
        const auto type_number = type->get<std::uint64_t>();
        if (type_number > 0xFFFFFFFFu) return std::unexpected("a value type is out of range");
        auto bytes = from_hex(data->get<std::string>());
        if (!bytes) return std::unexpected("a value's data is not hexadecimal");
        Value value{name->get<std::string>(), static_cast<std::uint32_t>(type_number),
                    std::move(*bytes)};
        if (!seen.insert(ascii_lower(value.name)).second) {
            return std::unexpected("a key holds the same value name twice");
        }
        out.values.push_back(std::move(value));
    }
    seen.clear();
    for (const Json& s : *subkeys) {
        Key sub;
        if (auto read = key_from_json(s, depth + 1, sub); !read) return read;
        if (!seen.insert(ascii_lower(sub.name)).second) {
            return std::unexpected("a key holds the same subkey name twice");
        }
        out.subkeys.push_back(std::move(sub));
    }
    return {};
}

IoError damaged(const fs::path& file, std::string_view why) {
    return IoError{0, fill("The registry store {} is damaged: {}", {file.string(), why}), false};
}

std::expected<Store, IoError> parse(const fs::path& file, const std::string& text) {
    try {
        const Json j = Json::parse(text, nullptr, false);
        if (j.is_discarded()) return std::unexpected(damaged(file, "it is not valid JSON"));
        if (!j.is_object()) return std::unexpected(damaged(file, "it is not a JSON object"));
        auto format = j.find("format");
        auto version = j.find("version");
        if (format == j.end() || *format != kFormatName || version == j.end() ||
            !version->is_number_integer()) {
            return std::unexpected(damaged(file, "it has no format name or version"));
        }
        if (*version != kFormatVersion) {
            return std::unexpected(IoError{
                0,
                fill("The registry store {} has format version {}, which this program cannot read",
                     {file.string(), version->dump()}),
                false});
        }
        auto hives = j.find("hives");
        if (hives == j.end() || !hives->is_object()) {
            return std::unexpected(damaged(file, "it has no hives"));
        }
        auto hklm = hives->find(kHklmName);
        auto hkcu = hives->find(kHkcuName);
        if (hklm == hives->end() || hkcu == hives->end()) {
            return std::unexpected(damaged(file, "a hive is missing"));
        }
        Store store;
        if (auto read = key_from_json(*hklm, 0, store.hklm); !read) {
            return std::unexpected(damaged(file, read.error()));
        }
        if (auto read = key_from_json(*hkcu, 0, store.hkcu); !read) {
            return std::unexpected(damaged(file, read.error()));
        }
        return store;
    } catch (const std::exception& e) {
        return std::unexpected(damaged(file, e.what()));
    }
}

// ---- the file and its lock -----------------------------------------------------------------

// How long a run waits for another process's lock before it gives up. The bound is the run's,
// not each call's: once a wait has run out, later calls take the lock only when it is free at
// once, so that a run of many calls still ends within one wait and its text stays true.
constexpr std::chrono::milliseconds kLockWait{30'000};
std::atomic<std::int64_t> g_lock_wait_ms{kLockWait.count()};
std::atomic<bool> g_gave_up{false};

fs::path store_dir() {
    return standin::registry_folder(machine_root());
}
fs::path store_file() {
    return store_dir() / "store.json";
}

// Takes the lock, waiting for another holder at most g_lock_wait, and not at all once this run
// has given up on the store.
std::expected<void, IoError> lock(const host::Fd& f, int how) {
    const std::chrono::milliseconds wait{g_lock_wait_ms.load()};
    const auto deadline =
        std::chrono::steady_clock::now() + (g_gave_up.load() ? std::chrono::milliseconds(0) : wait);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        auto taken = host::try_lock(f, how);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return {};
        if (std::chrono::steady_clock::now() >= deadline) {
            g_gave_up = true;
            return std::unexpected(
                IoError{0,
                        fill("The registry store {} is locked by another program; gave up after {} "
                             "seconds",
                             {store_file().string(),
                              std::to_string(
                                  std::chrono::duration_cast<std::chrono::seconds>(wait).count())}),
                        false});
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// Opens the lock file (making the store's folder) and takes the lock.
std::expected<host::Fd, IoError> take_lock(int how) {
    auto f = host::open_lock_file(store_dir() / "store.lock",
                                  "The registry store's lock file {} is a link; remove it");
    if (!f) return std::unexpected(f.error());
    if (auto r = lock(*f, how); !r) return std::unexpected(r.error());
    return f;
}

// The store on disk; nothing when there is none yet.
std::expected<std::optional<Store>, IoError> load() {
    const fs::path file = store_file();
    host::Fd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f) {
        if (errno == ENOENT) return std::optional<Store>{};
        return std::unexpected(os_error(errno));
    }
    std::string text;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(f.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    auto store = parse(file, text);
    if (!store) return std::unexpected(store.error());
    return std::optional<Store>(std::move(*store));
}

// Replaces the store whole: a new temporary file beside it, renamed over it, so that nothing is
// written through a link and a killed writer leaves the old store. Like the Windows registry,
// which writes its hives back lazily, a change is not forced to the disk: an fsync per value
// made an install's eleven values cost a tenth of a second.
std::expected<void, IoError> save(const Store& store) {
    // Under the exclusive lock nobody else is writing: a temporary store beside ours was left
    // by a writer that was killed, and goes.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(store_dir(), ec)) {
        if (entry.path().filename().string().starts_with(".store.json.")) {
            (void)::unlink(entry.path().c_str());
        }
    }
    const std::string text = serialize(store);
    return replace_file(store_file(), std::as_bytes(std::span(text.data(), text.size())));
}

// Runs `read` on the store under the shared lock. A missing store is made first, under the
// exclusive lock.
template <class F>
auto with_store(F&& read) -> decltype(read(std::declval<Store&>())) {
    auto held = take_lock(LOCK_SH);
    if (!held) return std::unexpected(held.error());
    auto store = load();
    if (!store) return std::unexpected(store.error());
    if (!*store) {
        // Converting the lock lets another process in between: look again.
        if (auto r = lock(*held, LOCK_EX); !r) return std::unexpected(r.error());
        store = load();
        if (!store) return std::unexpected(store.error());
        if (!*store) {
            *store = standin::new_registry();
            if (auto r = save(**store); !r) return std::unexpected(r.error());
        }
    }
    return read(**store);
}

// Runs `change` on the store under the exclusive lock; `change` sets its flag when it changed
// the store, which is then saved before the lock goes.
template <class F>
auto change_store(F&& change) -> decltype(change(std::declval<Store&>(), std::declval<bool&>())) {
    auto held = take_lock(LOCK_EX);
    if (!held) return std::unexpected(held.error());
    auto store = load();
    if (!store) return std::unexpected(store.error());
    bool changed = false;
    if (!*store) {
        *store = standin::new_registry();
        changed = true;
    }
    auto result = change(**store, changed);
    if (changed) {
        if (auto r = save(**store); !r) return std::unexpected(r.error());
    }
    return result;
}

}  // namespace

std::expected<RegKey, IoError> reg_create_key(Hive hive, std::string_view path, RegView view) {
    auto parts = resolve(hive, path, view);
    if (!parts) return std::unexpected(parts.error());
    auto made = change_store([&](Store& store, bool& changed) -> std::expected<void, IoError> {
        Key* at = &hive_root(store, hive);
        for (const std::string& part : *parts) {
            Key* next = child(*at, part);
            if (!next) {
                at->subkeys.push_back(Key{part, {}, {}});
                next = &at->subkeys.back();
                changed = true;
            }
            at = next;
        }
        return {};
    });
    if (!made) return std::unexpected(made.error());
    return RegKey(new RegKeyData{hive, std::move(*parts), true});
}

std::expected<RegKey, IoError> reg_open_key(Hive hive, std::string_view path, RegView view) {
    auto parts = resolve(hive, path, view);
    if (!parts) return std::unexpected(parts.error());
    auto found = with_store([&](Store& store) -> std::expected<void, IoError> {
        if (!walk(hive_root(store, hive), *parts)) return std::unexpected(os_error(ENOENT));
        return {};
    });
    if (!found) return std::unexpected(found.error());
    return RegKey(new RegKeyData{hive, std::move(*parts), false});
}

std::expected<void, IoError> reg_set_value(const RegKey& key, std::string_view name,
                                           std::uint32_t type, std::span<const std::uint8_t> data) {
    if (!key) return std::unexpected(os_error(EBADF));
    if (!key->writable) return std::unexpected(os_error(EACCES));
    const std::string value_name = sanitize_utf8(name);
    return change_store([&](Store& store, bool& changed) -> std::expected<void, IoError> {
        // A key deleted since it was opened takes no values (Windows: ERROR_KEY_DELETED).
        Key* k = walk(hive_root(store, key->hive), key->path);
        if (!k) return std::unexpected(os_error(ENOENT));
        std::vector<std::uint8_t> bytes(data.begin(), data.end());
        if (Value* v = find_value(*k, value_name)) {
            v->type = type;
            v->data = std::move(bytes);
        } else {
            k->values.push_back(Value{value_name, type, std::move(bytes)});
        }
        changed = true;
        return {};
    });
}

std::expected<RegValue, IoError> reg_query_value(const RegKey& key, std::string_view name) {
    if (!key) return std::unexpected(os_error(EBADF));
    return with_store([&](Store& store) -> std::expected<RegValue, IoError> {
        Key* k = walk(hive_root(store, key->hive), key->path);
        if (!k) return std::unexpected(os_error(ENOENT));
        Value* v = find_value(*k, name);
        if (!v) return std::unexpected(os_error(ENOENT));
        return RegValue{v->type, v->data};
    });
}

std::expected<std::vector<std::pair<std::string, RegValue>>, IoError> reg_enum_values(
    const RegKey& key) {
    using List = std::vector<std::pair<std::string, RegValue>>;
    if (!key) return std::unexpected(os_error(EBADF));
    return with_store([&](Store& store) -> std::expected<List, IoError> {
        Key* k = walk(hive_root(store, key->hive), key->path);
        if (!k) return std::unexpected(os_error(ENOENT));
        List out;
        for (const Value& v : k->values) out.emplace_back(v.name, RegValue{v.type, v.data});
        return out;
    });
}

std::expected<std::vector<std::string>, IoError> reg_enum_subkeys(const RegKey& key) {
    using List = std::vector<std::string>;
    if (!key) return std::unexpected(os_error(EBADF));
    return with_store([&](Store& store) -> std::expected<List, IoError> {
        Key* k = walk(hive_root(store, key->hive), key->path);
        if (!k) return std::unexpected(os_error(ENOENT));
        List out;
        for (const Key& s : k->subkeys) out.push_back(s.name);
        return out;
    });
}

std::expected<void, IoError> reg_delete_key(Hive hive, std::string_view path, RegView view) {
    auto parts = resolve(hive, path, view);
    if (!parts) return std::unexpected(parts.error());
    // A hive itself cannot be deleted.
    if (parts->empty()) return std::unexpected(os_error(EACCES));
    return change_store([&](Store& store, bool& changed) -> std::expected<void, IoError> {
        const std::vector<std::string> parent_parts(parts->begin(), parts->end() - 1);
        Key* parent = walk(hive_root(store, hive), parent_parts);
        Key* k = parent ? child(*parent, parts->back()) : nullptr;
        if (!k) return std::unexpected(os_error(ENOENT));
        // RegDeleteKeyExW refuses a key with subkeys with ERROR_ACCESS_DENIED.
        if (!k->subkeys.empty()) return std::unexpected(os_error(EACCES));
        std::erase_if(parent->subkeys, [&](const Key& s) { return &s == k; });
        changed = true;
        return {};
    });
}

std::expected<void, IoError> reg_delete_tree(Hive hive, std::string_view path, RegView view) {
    auto parts = resolve(hive, path, view);
    if (!parts) return std::unexpected(parts.error());
    return change_store([&](Store& store, bool& changed) -> std::expected<void, IoError> {
        Key& root = hive_root(store, hive);
        if (parts->empty()) {
            // As RegDeleteTreeW without a subkey: the key stays, its content goes.
            root.values.clear();
            root.subkeys.clear();
            changed = true;
            return {};
        }
        const std::vector<std::string> parent_parts(parts->begin(), parts->end() - 1);
        Key* parent = walk(root, parent_parts);
        Key* k = parent ? child(*parent, parts->back()) : nullptr;
        if (!k) return std::unexpected(os_error(ENOENT));
        std::erase_if(parent->subkeys, [&](const Key& s) { return &s == k; });
        changed = true;
        return {};
    });
}

void set_registry_lock_wait(std::chrono::milliseconds wait) {
    g_lock_wait_ms = wait.count() > 0 ? wait.count() : kLockWait.count();
    g_gave_up = false;
}

}  // namespace vintrela::platform
