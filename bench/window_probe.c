/* Starts a program and reports when its window appears: the time from the exec to the X server's
 * MapNotify of a top-level window with the given title (_NET_WM_NAME, else WM_NAME). The probe
 * listens on the root window before it forks, so no map is missed, and then stays the program's
 * parent until the program ends, reporting how it ended.
 *
 *   window_probe TITLE TIMEOUT_S PROGRAM [ARGS...]
 *
 * Standard output, one line each:
 *   mapped ms=<exec to map, milliseconds> pid=<program> window=<id>
 *   exit code=<n> | exit signal=<n>
 * Exit status 0 once the program has ended after its window was mapped, 1 otherwise. The program
 * finds the moment of its start in WINDOW_PROBE_START_US (CLOCK_MONOTONIC, microseconds, the
 * clock of g_get_monotonic_time).
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Atom utf8_string, net_wm_name;

/* True when WINDOW's title is TITLE. */
static int titled(Display* display, Window window, const char* title) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    int same = 0;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type,
                           &format, &count, &after, &data) == Success &&
        data && type == utf8_string) {
        same = strlen(title) == count && memcmp(data, title, count) == 0;
        XFree(data);
        return same;
    }
    if (data) XFree(data);
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        same = strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}

static int ignore_errors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error; /* a window that went away between its map and our look at it */
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: window_probe TITLE TIMEOUT_S PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    const double timeout_ms = atof(argv[2]) * 1e3;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "window_probe: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    const pid_t child = fork();
    if (child < 0) {
        perror("window_probe: fork");
        return 2;
    }
    if (child == 0) {
        /* The start in the program's own clock, for traces of its steps. */
        char start_us[32];
        snprintf(start_us, sizeof start_us, "%.0f", start * 1e3);
        setenv("WINDOW_PROBE_START_US", start_us, 1);
        close(ConnectionNumber(display));
        execvp(argv[3], argv + 3);
        perror("window_probe: exec");
        _exit(127);
    }

    int mapped = 0, status = 0;
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (!mapped && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            Window window = 0;
            if (event.type == MapNotify && !event.xmap.override_redirect)
                window = event.xmap.window;
            else if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue)
                window = event.xproperty.window; /* a title given after the map */
            if (!window) continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window, &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (titled(display, window, title)) {
                printf("mapped ms=%.1f pid=%d window=0x%lx\n", now_ms() - start, (int)child,
                       (unsigned long)window);
                fflush(stdout);
                mapped = 1;
            } else if (event.type == MapNotify) {
                XSelectInput(display, window, PropertyChangeMask);
            }
        }
        if (mapped) {
            waitpid(child, &status, 0);
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (now_ms() - start > timeout_ms) {
            fprintf(stderr, "window_probe: no window \"%s\" within %s s\n", title, argv[2]);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 1;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval step = {0, 2000}; /* an early end is noticed within 2 ms */
        if (select(fd + 1, &readable, NULL, NULL, &step) < 0 && errno != EINTR) break;
    }
    if (WIFSIGNALED(status))
        printf("exit signal=%d\n", WTERMSIG(status));
    else
        printf("exit code=%d\n", WEXITSTATUS(status));
    if (!mapped)
        fprintf(stderr, "window_probe: \"%s\" ended before its window was mapped\n", title);
    return mapped ? 0 : 1;
}
