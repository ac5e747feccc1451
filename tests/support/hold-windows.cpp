// A window manager for tests that keeps every top-level window from mapping, as a desktop keeps a
// minimised program's windows off the screen, until told to let go; then it maps the held windows in the
// order they asked, as the desktop restores them, and exits.
// Usage: hold-windows
// Prints "holding" once it manages the display (exit 2 when another window manager does), "held ID WxH PID"
// for each window that asks to map (PID from _NET_WM_PID, -1 without), and "released N" at the end.
// Lets go at SIGTERM or SIGINT.
// Size and position requests are granted as asked; a window its program withdraws or destroys before
// the release is not mapped.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>

#define MAX_HELD 256

static int wakeFds[2] = {-1, -1};
static int redirectRefused = 0;

static void onSignal(int s) { (void)s; const char c = 1; (void)!write(wakeFds[1], &c, 1); }

static int onError(Display* d, XErrorEvent* e)
{
    (void)d;
    if (e->error_code == BadAccess)
        redirectRefused = 1;
    return 0; // a window that went away meanwhile
}

static long windowPid(Display* d, Window w, Atom pidAtom)
{
    Atom type; int format; unsigned long n, after; unsigned char* data = NULL; long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data) {
        if (n) pid = (long)*(unsigned long*)data;
        XFree(data);
    }
    return pid;
}

// One event while managing: a map request is held, a configure request granted, a withdrawn window let go.
static void handle(Display* d, XEvent* e, Window* held, int* count, Atom pidAtom)
{
    if (e->type == MapRequest) {
        const Window w = e->xmaprequest.window;
        for (int i = 0; i < *count; ++i)
            if (held[i] == w) return;
        if (*count == MAX_HELD) return;
        held[(*count)++] = w;
        XWindowAttributes a; int width = 0, height = 0;
        if (XGetWindowAttributes(d, w, &a)) width = a.width, height = a.height;
        printf("held 0x%lx %dx%d %ld\n", (unsigned long)w, width, height, windowPid(d, w, pidAtom));
        fflush(stdout);
    } else if (e->type == ConfigureRequest) {
        const XConfigureRequestEvent* r = &e->xconfigurerequest;
        XWindowChanges c;
        c.x = r->x; c.y = r->y; c.width = r->width; c.height = r->height; c.border_width = r->border_width;
        c.sibling = r->above; c.stack_mode = r->detail;
        XConfigureWindow(d, r->window, (unsigned int)r->value_mask, &c);
    } else if ((e->type == UnmapNotify && e->xunmap.send_event) || e->type == DestroyNotify) {
        // Withdrawn (ICCCM's synthetic unmap to the root) or gone: no longer held.
        const Window w = e->type == DestroyNotify ? e->xdestroywindow.window : e->xunmap.window;
        for (int i = 0; i < *count; ++i)
            if (held[i] == w) {
                memmove(held + i, held + i + 1, (size_t)(*count - i - 1) * sizeof *held);
                --*count;
                return;
            }
    }
}

int main(void)
{
    Display* d = XOpenDisplay(NULL);
    if (!d) { fprintf(stderr, "hold-windows: no display\n"); return 2; }
    XSetErrorHandler(onError);
    if (pipe(wakeFds) != 0) { perror("hold-windows: pipe"); return 2; }
    struct sigaction sa; memset(&sa, 0, sizeof sa); sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, NULL); sigaction(SIGINT, &sa, NULL);
    // A test program may start this with the signals blocked (a watchdog thread waits for them).
    sigset_t stopSignals; sigemptyset(&stopSignals); sigaddset(&stopSignals, SIGTERM); sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_UNBLOCK, &stopSignals, NULL);

    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    if (redirectRefused) { fprintf(stderr, "hold-windows: another window manager runs\n"); return 2; }
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    printf("holding\n"); fflush(stdout);

    Window held[MAX_HELD]; int count = 0;
    const int xfd = ConnectionNumber(d);
    int stop = 0;
    while (!stop) {
        while (XPending(d)) {
            XEvent e; XNextEvent(d, &e);
            handle(d, &e, held, &count, pidAtom);
        }
        fd_set fds; FD_ZERO(&fds); FD_SET(xfd, &fds); FD_SET(wakeFds[0], &fds);
        if (select((xfd > wakeFds[0] ? xfd : wakeFds[0]) + 1, &fds, NULL, NULL, NULL) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        stop = FD_ISSET(wakeFds[0], &fds);
    }
    // Requests that came before the manager stepped down are still answered.
    XSelectInput(d, root, NoEventMask);
    XSync(d, False);
    while (XPending(d)) {
        XEvent e; XNextEvent(d, &e);
        handle(d, &e, held, &count, pidAtom);
    }
    // Restored: the held windows map in the order they asked; later ones map as they ask, with no manager.
    for (int i = 0; i < count; ++i)
        XMapWindow(d, held[i]);
    XSync(d, False);
    printf("released %d\n", count); fflush(stdout);
    XCloseDisplay(d);
    return 0;
}
