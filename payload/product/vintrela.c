/* The stand-in product: it starts, stays until it is ended, and does nothing else, so that
 * finding, stopping and launching the product do real work. */
#ifdef _WIN32
#include <windows.h>
int main(void) {
    for (;;) Sleep(INFINITE);
}
#else
#include <unistd.h>
int main(void) {
    for (;;) pause();
}
#endif
