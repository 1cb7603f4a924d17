// Starts a window program and ends it as soon as its window is on the
// screen, so that any program's start can be timed from outside, unchanged:
//   window_watch PROGRAM [ARGS...]
// It watches the X display (DISPLAY) for the mapping of a top-level window
// whose _NET_WM_PID is the program's, then sends the program SIGTERM and
// waits for it. Exit status 0 when the window appeared, 1 otherwise.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The process that owns `window`, as the window says; 0 when it does not say.
pid_t WindowPid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        pid = pid_t(*static_cast<const uint32_t*>(xcb_get_property_value(reply)));
    std::free(reply);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_watch PROGRAM [ARGS...]\n");
        return 2;
    }
    // A busy server now and then refuses a connection; a second try does.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    for (int attempt = 1; attempt < 5 && xcb_connection_has_error(c); ++attempt) {
        xcb_disconnect(c);
        ::usleep(20000);
        c = xcb_connect(nullptr, nullptr);
    }
    if (const int error = xcb_connection_has_error(c)) {
        std::fprintf(stderr, "window_watch: cannot reach the display (%d)\n", error);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    pid_t child = 0;
    if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "window_watch: cannot start %s\n", argv[1]);
        return 1;
    }

    // Give up after 30 s without the window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&p, 1, 100) < 0) break;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (!map->override_redirect && WindowPid(c, map->window, pidAtom) == child) shown = true;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) break;
        // A program that ended without a window will show none.
        int status = 0;
        if (!shown && waitpid(child, &status, WNOHANG) == child) {
            child = 0;
            break;
        }
    }
    if (child > 0) {
        ::kill(child, SIGTERM);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    xcb_disconnect(c);
    if (!shown) std::fprintf(stderr, "window_watch: no window from %s\n", argv[1]);
    return shown ? 0 : 1;
}
