// Presses Escape in a program's window as a user does: finds the viewable top-level window of PID
// (_NET_WM_PID) whose title begins with TITLE, gives it the keyboard focus (as a click on it would) and
// sends the key through the X server's XTEST extension, so the program gets a real key event.
// Usage: press-escape [--find] PID TITLE. Exit status 0 once pressed (with --find: when such a window
// shows, pressing nothing), 1 when no such window shows, 2 on a setup failure (no display, no XTEST). XTEST is reached through libXtst.so.6 at run time, so building needs
// only the X11 headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*FakeKeyFn)(Display*, unsigned int, Bool, unsigned long);

static int ignoreErrors(Display* d, XErrorEvent* e) { (void)d; (void)e; return 0; } // a window that went away

// The title of w (_NET_WM_NAME, else WM_NAME) begins with prefix.
static int titled(Display* d, Window w, const char* prefix)
{
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False), netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type; int format; unsigned long n, after; unsigned char* data = NULL; int match = 0;
    if (XGetWindowProperty(d, w, netName, 0, 256, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        match = strncmp((const char*)data, prefix, strlen(prefix)) == 0;
        XFree(data);
        return match;
    }
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) { match = strncmp(name, prefix, strlen(prefix)) == 0; XFree(name); }
    return match;
}

static Window findWindow(Display* d, Window w, long pid, const char* prefix, Atom pidAtom)
{
    Atom type; int format; unsigned long n, after; unsigned char* data = NULL;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data) {
        long p = n ? (long)*(unsigned long*)data : -1; XFree(data);
        XWindowAttributes a;
        if (p == pid && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && titled(d, w, prefix)) return w;
    }
    Window root, parent, *kids = NULL, found = 0; unsigned int k = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &k)) return 0;
    for (unsigned int i = 0; i < k && !found; ++i) found = findWindow(d, kids[i], pid, prefix, pidAtom);
    if (kids) XFree(kids);
    return found;
}

int main(int argc, char** argv)
{
    const int findOnly = argc > 1 && strcmp(argv[1], "--find") == 0;
    argv += findOnly; argc -= findOnly;
    if (argc < 3) { fprintf(stderr, "usage: press-escape [--find] PID TITLE\n"); return 2; }
    Display* d = XOpenDisplay(NULL); if (!d) { fprintf(stderr, "no display\n"); return 2; }
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    FakeKeyFn fakeKey = xtst ? (FakeKeyFn)dlsym(xtst, "XTestFakeKeyEvent") : NULL;
    if (!fakeKey) { fprintf(stderr, "no XTEST (libXtst.so.6)\n"); return 2; }
    XSetErrorHandler(ignoreErrors);
    Window w = findWindow(d, DefaultRootWindow(d), atol(argv[1]), argv[2], XInternAtom(d, "_NET_WM_PID", False));
    if (!w) { if (!findOnly) fprintf(stderr, "no viewable window of %s titled \"%s...\"\n", argv[1], argv[2]); return 1; }
    if (findOnly) return 0;
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
    fakeKey(d, escape, True, 0);
    fakeKey(d, escape, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
