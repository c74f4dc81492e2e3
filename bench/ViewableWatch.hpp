#pragma once
// When a process's window becomes viewable on the X server DISPLAY names (mapped with every
// ancestor, as xwininfo says "IsViewable"), seen from a connection of the benchmark's own: the
// top-level windows and those a window manager reparented into its frames, found by their
// _NET_WM_PID.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ProgramProcess.hpp"

namespace veltro::bench {

class ViewableWatch {
public:
    ViewableWatch() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 11, "_NET_WM_PID"), nullptr);
        if (reply != nullptr) pidAtom_ = reply->atom;
        std::free(reply);
    }
    ViewableWatch(const ViewableWatch&) = delete;
    ViewableWatch& operator=(const ViewableWatch&) = delete;
    ~ViewableWatch() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }

    bool connected() const { return pidAtom_ != XCB_ATOM_NONE; }

    // The windows of `pid` viewable now.
    std::vector<xcb_window_t> viewable(pid_t pid) const {
        std::vector<xcb_window_t> candidates = childrenOf({root_});
        // A window manager's frames hold the clients one level down.
        const std::vector<xcb_window_t> inner = childrenOf(candidates);
        candidates.insert(candidates.end(), inner.begin(), inner.end());
        std::vector<xcb_get_property_cookie_t> pids;
        for (const xcb_window_t w : candidates)
            pids.push_back(xcb_get_property(connection_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
        std::vector<xcb_window_t> ours;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, pids[i], nullptr);
            if (reply != nullptr && xcb_get_property_value_length(reply) == 4 &&
                *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == static_cast<std::uint32_t>(pid))
                ours.push_back(candidates[i]);
            std::free(reply);
        }
        std::vector<xcb_get_window_attributes_cookie_t> states;
        for (const xcb_window_t w : ours) states.push_back(xcb_get_window_attributes(connection_, w));
        std::vector<xcb_window_t> shown;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(connection_, states[i], nullptr);
            if (reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE) shown.push_back(ours[i]);
            std::free(reply);
        }
        return shown;
    }

    // Waits up to `seconds` for a window of `pid` that is not among `before` to be viewable, and
    // returns when it was first seen so (the monotonic clock, ns), or -1. Reads the process's
    // pipes meanwhile.
    double waitForNew(ProgramProcess& process, const std::vector<xcb_window_t>& before, double seconds) const {
        const double until = monotonicNs() + seconds * 1e9;
        while (monotonicNs() < until) {
            for (const xcb_window_t w : viewable(process.pid()))
                if (std::find(before.begin(), before.end(), w) == before.end()) return monotonicNs();
            process.stayFor(0.001);
        }
        return -1.0;
    }

private:
    // The children of every window of `parents`, asked together.
    std::vector<xcb_window_t> childrenOf(const std::vector<xcb_window_t>& parents) const {
        std::vector<xcb_query_tree_cookie_t> asked;
        for (const xcb_window_t parent : parents) asked.push_back(xcb_query_tree(connection_, parent));
        std::vector<xcb_window_t> list;
        for (const xcb_query_tree_cookie_t cookie : asked) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, cookie, nullptr);
            if (tree == nullptr) continue;
            const xcb_window_t* child = xcb_query_tree_children(tree);
            list.insert(list.end(), child, child + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return list;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

}  // namespace veltro::bench
