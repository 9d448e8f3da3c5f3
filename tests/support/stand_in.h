#pragma once
// A fresh stand-in machine for one test: its own root, temporary folder and a clean set of the
// environment variables that the program reads. Everything goes when the fixture goes.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vintrela::test {

class StandIn {
  public:
    StandIn();
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path temp() const { return root_ / "Temp"; }

    // Sets or (with nullopt) unsets a variable for the rest of the test.
    void set_env(const std::string& name, const std::optional<std::string>& value);

  private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh empty folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Writes `content` to `p`, creating its parent folders.
void write_text(const std::filesystem::path& p, const std::string& content);
std::string read_text(const std::filesystem::path& p);

}  // namespace vintrela::test
