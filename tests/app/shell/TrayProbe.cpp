#include "TrayProbe.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// One property of a window as raw bytes, empty when absent.
QByteArray property(xcb_connection_t* c, xcb_window_t window, const char* name)
{
    auto* atomReply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr);
    if (!atomReply)
        return {};
    const xcb_atom_t atom = atomReply->atom;
    std::free(atomReply);
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!reply)
        return {};
    QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
        xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

QList<xcb_window_t> children(xcb_connection_t* c, xcb_window_t window)
{
    QList<xcb_window_t> list;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            list << kids[i];
        std::free(tree);
    }
    return list;
}

} // namespace

namespace TrayProbe {

QList<QRect> windowsOf(qint64 pid)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QList<QRect> found;
    for (const xcb_window_t top : children(c, root)) {
        // WM_CLASS holds "panel\0trayer\0" for trayer's bar.
        if (!property(c, top, "WM_CLASS").startsWith(QByteArray("panel\0trayer", 12)))
            continue;
        QList<xcb_window_t> pending = children(c, top);
        while (!pending.isEmpty()) {
            const xcb_window_t window = pending.takeFirst();
            const QByteArray owner = property(c, window, "_NET_WM_PID");
            if (owner.size() == 4
                && *reinterpret_cast<const quint32*>(owner.constData()) == quint32(pid)) {
                auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
                auto* at = xcb_translate_coordinates_reply(
                    c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
                if (geometry && at)
                    found << QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
                std::free(geometry);
                std::free(at);
            }
            pending << children(c, window);
        }
    }
    xcb_disconnect(c);
    return found;
}

} // namespace TrayProbe
