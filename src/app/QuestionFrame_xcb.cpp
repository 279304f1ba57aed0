/*
 * Asks the X server which window manager is running and, when the answer is Openbox, replaces the
 * window type of a question box. Each query sends a request and waits for its reply, which a smart
 * pointer then owns. Properties are read and written by atom, so their names are turned into atoms
 * first. A window manager whose name can't be read counts as not being Openbox, and the box keeps
 * the type it had.
 */
#include "QuestionFrame.h"

#include <xcb/xcb.h>
#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands over replies allocated with malloc, so they go back through free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// The 0 lets the server create an atom that doesn't exist yet, so XCB_ATOM_NONE comes back only
// when the request fails.
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's bytes, as long as it is of the type asked for.
QByteArray propertyOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type) {
    // The length is counted in units of four bytes: 1024 reads at most 4096 bytes.
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
    // A property that isn't set is reported with type none, so it ends here too.
    if (!reply || reply->type != type)
        return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The name the running window manager gives itself (EWMH: _NET_WM_NAME of the window that
// _NET_SUPPORTING_WM_CHECK on the root names).
QByteArray windowManagerName(xcb_connection_t* connection, xcb_window_t root) {
    const QByteArray check = propertyOf(
        connection, root, atomNamed(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    // A shorter value would make the copy below read past its end.
    if (check.size() < int(sizeof(xcb_window_t)))
        return QByteArray();
    xcb_window_t manager = 0;
    std::memcpy(&manager, check.constData(), sizeof manager);
    return propertyOf(connection, manager, atomNamed(connection, "_NET_WM_NAME"),
                      atomNamed(connection, "UTF8_STRING"));
}

}  // namespace

void askForCloseButtonOnly(QWidget* box) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto window = static_cast<xcb_window_t>(box->winId());
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree || windowManagerName(connection, tree->root) != "Openbox")
        return;
    // Openbox reads the type once, when it takes the window on: before the box is mapped.
    const xcb_atom_t types[] = {atomNamed(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                atomNamed(connection, "_NET_WM_WINDOW_TYPE_DIALOG")};
    // Two items of 32 bits each, in order of preference.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atomNamed(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2, types);
    // xcb buffers requests; this sends the change without waiting for a later one.
    xcb_flush(connection);
}
