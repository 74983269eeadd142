/*
 * Talks to the X server directly for the end-to-end run. One call makes sure the two atoms of the
 * window-manager close protocol exist. The other finds viewable top-level windows whose title
 * matches, prints each one's geometry, and asks each of them to close.
 */
#include "E2ETool.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace e2e
{
bool prepareDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // With only_if_exists set to False, these calls create the atoms when the server lacks them,
    // so the framework's later lookup, which does not create them, finds them.
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    XCloseDisplay(display);
    return true;
}

int closeWindows(const juce::String& title)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    const ::Window root = DefaultRootWindow(display);
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    int found = 0;
    // Only direct children of the root are examined, and children is freed only when the query
    // succeeded.
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0)
    {
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (unsigned int i = 0; i < count; ++i)
        {
            // The framework writes the title as UTF-8, which XFetchName does not return.
            XTextProperty name{};
            if (XGetWMName(display, children[i], &name) == 0 || name.value == nullptr)
                continue;
            // nitems gives the byte length, so the value is not read as a terminated string.
            const bool match =
                title == juce::String::fromUTF8(reinterpret_cast<const char*>(name.value), int(name.nitems));
            XFree(name.value);
            if (!match)
                continue;
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, children[i], &attributes);
            // Windows that exist but are unmapped or hidden are skipped and not counted.
            if (attributes.map_state != IsViewable)
                continue;
            std::printf("window %d %d %d %d\n", attributes.x, attributes.y, attributes.width,
                        attributes.height);
            // A ClientMessage of type WM_PROTOCOLS with WM_DELETE_WINDOW in the first long is the
            // window manager's close request; format 32 makes data.l the payload.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++found;
        }
        XFree(children);
    }
    // Sent events wait in Xlib's output buffer until they are flushed.
    XFlush(display);
    XCloseDisplay(display);
    return found;
}
} // namespace e2e
