#pragma once
// What this process writes to standard error, caught in a file while the capture lives.
#include <filesystem>
#include <string>

namespace vintrela::test {

class StderrCapture {
  public:
    explicit StderrCapture(const std::filesystem::path& file);
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Ends the capture and returns what was caught.
    std::string text();

  private:
    void restore();
    std::filesystem::path file_;
    int saved_ = -1;
};

}  // namespace vintrela::test
