// Keeps the windows of a program unmapped, as a desktop does with a minimised window and its dialogs,
// so that it draws no frames. Usage: unmap-window PID SECONDS
// For SECONDS, every 20 ms, every viewable top-level window of PID (_NET_WM_PID) but its splash
// (_NET_WM_WINDOW_TYPE_SPLASH) is unmapped, with the windows inside it. Prints "unmapped MS" (since the start) the first time, and
// "mapped-again N" at the end: how often the program showed one again.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double nowMs(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1e3 + t.tv_nsec / 1e6; }
static int ignoreErrors(Display* d, XErrorEvent* e) { (void)d; (void)e; return 0; } // a window that went away

static long cardinal(Display* d, Window w, Atom property)
{
    Atom type; int format; unsigned long n, after; unsigned char* data = NULL; long value = -1;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data) {
        if (n) value = (long)*(unsigned long*)data;
        XFree(data);
    }
    return value;
}

static int splash(Display* d, Window w, Atom typeAtom, Atom splashType)
{
    Atom type; int format; unsigned long n, after; unsigned char* data = NULL; int yes = 0;
    if (XGetWindowProperty(d, w, typeAtom, 0, 16, False, XA_ATOM, &type, &format, &n, &after, &data) == Success && data) {
        for (unsigned long i = 0; i < n; ++i) yes |= ((Atom*)data)[i] == splashType;
        XFree(data);
    }
    return yes;
}

// The windows inside w, deepest first: a child window (the canvas) hears of it as well.
static void unmapInside(Display* d, Window w)
{
    Window r, p, *kids = NULL; unsigned int k = 0;
    if (!XQueryTree(d, w, &r, &p, &kids, &k)) return;
    for (unsigned int i = 0; i < k; ++i) { unmapInside(d, kids[i]); XUnmapWindow(d, kids[i]); }
    if (kids) XFree(kids);
}

int main(int argc, char** argv)
{
    if (argc < 3) { fprintf(stderr, "usage: unmap-window PID SECONDS\n"); return 2; }
    long pid = atol(argv[1]); double seconds = atof(argv[2]);
    Display* d = XOpenDisplay(NULL); if (!d) { fprintf(stderr, "no display\n"); return 2; }
    XSetErrorHandler(ignoreErrors);
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False), typeAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False),
         splashType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_SPLASH", False);
    Window root = DefaultRootWindow(d);
    double start = nowMs(), first = -1; long again = 0;
    while (nowMs() - start < seconds * 1e3) {
        Window r, p, *kids = NULL; unsigned int k = 0;
        if (XQueryTree(d, root, &r, &p, &kids, &k)) {
            for (unsigned int i = 0; i < k; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
                if (cardinal(d, kids[i], pidAtom) != pid || splash(d, kids[i], typeAtom, splashType)) continue;
                unmapInside(d, kids[i]);
                XUnmapWindow(d, kids[i]);
                if (first < 0) { first = nowMs() - start; printf("unmapped %.0f\n", first); fflush(stdout); }
                else ++again;
            }
            if (kids) XFree(kids);
        }
        XSync(d, False);
        struct timespec s = {0, 20000000}; nanosleep(&s, NULL);
    }
    printf("mapped-again %ld\n", again);
    return first < 0;
}
