/*
 * Sends descriptor 2 into a file for as long as the capture lives. The constructor keeps a
 * duplicate of the old descriptor, and restore puts it back exactly once, whether text() or the
 * destructor calls it first.
 */
#include "support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/stand_in.h"

namespace vintrela::test {

StderrCapture::StderrCapture(const std::filesystem::path& file) : file_(file) {
    // Flushing before each switch keeps text that stdio has buffered on the side where it was
    // written.
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    restore();
}

std::string StderrCapture::text() {
    restore();
    return read_text(file_);
}

void StderrCapture::restore() {
    // saved_ of -1 marks the capture as ended, so a second restore does nothing.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
}

}  // namespace vintrela::test
