/*
 * Reads and changes the active window through Qt's own XCB connection, which connection() returns
 * only when the application runs on X11. Both functions first look for _NET_ACTIVE_WINDOW on the
 * first screen's root. When it is there, they read it or ask the window manager to activate a
 * window; otherwise they fall back to the core input focus.
 */
#include "platform/Foreground.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
// XCB replies are allocated with malloc and must be released with free, which this alias does when
// the reply goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : 0;
}

xcb_atom_t activeWindowAtom(xcb_connection_t *c)
{
    static const char name[] = "_NET_ACTIVE_WINDOW";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The root's _NET_ACTIVE_WINDOW; nothing when no window manager keeps it.
bool managedActiveWindow(xcb_connection_t *c, xcb_window_t root, xcb_atom_t atom, xcb_window_t *window)
{
    if (atom == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_property_reply_t> prop(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // Checks the type and that at least 4 bytes, one 32-bit window id, came back before reading
    // it.
    if (!prop || prop->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(prop.get()) < 4)
        return false;
    *window = *static_cast<const xcb_window_t *>(xcb_get_property_value(prop.get()));
    return true;
}

} // namespace

uint32_t ForegroundWindow()
{
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    const xcb_window_t root = rootOf(c);
    xcb_window_t window = 0;
    if (managedActiveWindow(c, root, activeWindowAtom(c), &window))
        return window;
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Focus on the root or on PointerRoot names no particular window, so 0 is returned.
    if (!focus || focus->focus == root || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return 0;
    return focus->focus;
}

bool SetForegroundWindow(uint32_t window)
{
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return false;
    const xcb_window_t root = rootOf(c);
    const xcb_atom_t atom = activeWindowAtom(c);
    xcb_window_t current = 0;
    if (managedActiveWindow(c, root, atom, &current)) {
        // The window manager decides; source 2 says a user's choice.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = current;
        // Sent to the root with the substructure masks so that the window manager receives it.
        // data32[1] is the timestamp and data32[2] the currently active window.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    } else {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    // Only flushes; there is no reply, so true means the request was sent, not that it was
    // honoured.
    xcb_flush(c);
    return true;
}

} // namespace platform
