/*
 * Runs a job on a new pthread with a chosen stack size and joins it before returning, so the
 * caller blocks as for a plain call. The Start record lives on run_on_thread's stack and reaches
 * thread_main by pointer, which holds only because the join waits for the thread. Every pthread
 * failure goes to fatal and aborts.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vintrela::platform {

namespace {

struct Start {
    const std::function<void()>* job;
    std::string name;
};

void* thread_main(void* arg) {
    auto* start = static_cast<Start*>(arg);
    // The return value is ignored, so a name that cannot be set does not stop the job.
    pthread_setname_np(pthread_self(), start->name.c_str());  // a name is only a help
    (*start->job)();
    return nullptr;
}

[[noreturn]] void fatal(const char* what, int code) {
    std::fprintf(stderr, "Vintrela: cannot start a thread (%s, error %d)\n", what, code);
    std::abort();
}

}  // namespace

void run_on_thread(std::string_view name, std::size_t stack_bytes,
                   const std::function<void()>& job) {
    // A 20-byte name keeps its first 15 bytes, which leaves room for the terminator in the host's
    // 16-byte name buffer.
    Start start{&job, std::string(name.substr(0, 15))};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr)) fatal("attributes", rc);
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes)) fatal("stack size", rc);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, thread_main, &start);
    // The attributes are destroyed before rc is checked, so they are freed on the failure path
    // too.
    pthread_attr_destroy(&attr);
    if (rc) fatal("create", rc);
    if (int jrc = pthread_join(thread, nullptr)) fatal("join", jrc);
}

}  // namespace vintrela::platform
