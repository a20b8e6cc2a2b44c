// vantu-wayland-clipboard-keeper: started by vantu dictate as it quits while its content is the
// Wayland clipboard. It copies every type of the current selection through data-control, takes
// the selection over with the same types, serves them until another program sets the clipboard,
// and then exits.
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// State shared by the listeners below, which get it as their data pointer. They run inside main's
// roundtrip and dispatch calls, on its one thread, so no lock is needed.
struct Keeper {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers;
    zwlr_data_control_offer_v1* selection = nullptr;
    // Tells an empty clipboard, reported with a null selection, from one not reported yet.
    bool selectionSeen = false;
    // Type and bytes of each copied entry. Complete before the source is offered and unchanged
    // after, since onSend serves straight from it.
    std::vector<std::pair<std::string, std::string>> content;
    bool cancelled = false;
    bool finished = false;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* k = static_cast<Keeper*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !k->seat)
        k->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !k->manager)
        k->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

void onOfferType(void* data, zwlr_data_control_offer_v1* offer, const char* type)
{
    static_cast<Keeper*>(data)->offers[offer].push_back(type);
}
const zwlr_data_control_offer_v1_listener offerListener = {onOfferType};

void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    // Makes an entry even for an offer that names no type. The listener has to be attached here,
    // before the type events that follow are dispatched.
    static_cast<Keeper*>(data)->offers[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, data);
}
void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* k = static_cast<Keeper*>(data);
    // Only the first selection is copied. Offers that come with later ones are not read, so they
    // are destroyed at once.
    if (!k->selectionSeen)
        k->selection = offer;
    else if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
    k->selectionSeen = true;
}
void onFinished(void* data, zwlr_data_control_device_v1*) { static_cast<Keeper*>(data)->finished = true; }
void onPrimary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
}
const zwlr_data_control_device_v1_listener deviceListener = {onDataOffer, onSelection, onFinished, onPrimary};

// Writes all of it, waiting at most two seconds for the reader at a time.
void writeAll(int fd, const std::string& bytes)
{
    // Non-blocking, so that a reader that stops reading cannot hold up write forever: a full pipe
    // gives EAGAIN and the wait moves to poll, which has a limit.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 2000) <= 0)
                break;
            continue;
        }
        break;
    }
    // Closing tells the reader that the data has ended, so it is done after a failure or timeout
    // too.
    close(fd);
}

void onSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd)
{
    auto* k = static_cast<Keeper*>(data);
    for (const auto& [t, bytes] : k->content) {
        if (t == type) {
            writeAll(fd, bytes);
            return;
        }
    }
    // A type that was not copied gets an empty answer; with the descriptor left open the reader
    // would go on waiting for the end.
    close(fd);
}
void onCancelled(void* data, zwlr_data_control_source_v1*) { static_cast<Keeper*>(data)->cancelled = true; }
const zwlr_data_control_source_v1_listener sourceListener = {onSend, onCancelled};

// Reads one type of the offer to its end, within the deadline.
bool receive(wl_display* display, zwlr_data_control_offer_v1* offer, const std::string& type, Clock::time_point deadline,
             std::string& bytes)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    zwlr_data_control_offer_v1_receive(offer, type.c_str(), fds[1]);
    wl_display_flush(display);
    // The flushed request carries the write end to the owner. If ours stayed open, read would
    // never return 0 and the loop would run to the deadline.
    close(fds[1]);
    char buffer[65536];
    for (;;) {
        // The deadline is shared by all types: if the first takes 4 of main's 10 seconds, 6 are
        // left for the rest, and once it has passed each further type fails at once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
            close(fds[0]);
            return false;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, size_t(n));
        } else if (n == 0) {
            close(fds[0]);
            return true;
        } else if (errno != EINTR) {
            close(fds[0]);
            return false;
        }
    }
}

} // namespace

int main()
{
    // A reader that closes its end early would otherwise end this process by signal. Ignored, the
    // signal becomes a failed write, and writeAll gives up on that reader alone.
    std::signal(SIGPIPE, SIG_IGN);
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    Keeper k;
    static const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &k);
    wl_display_roundtrip(display);
    if (!k.seat || !k.manager)
        return 1;
    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(k.manager, k.seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, &k);
    // The first selection comes right after the device is made.
    while (!k.selectionSeen && !k.finished) {
        if (wl_display_roundtrip(display) < 0)
            return 1;
    }
    if (!k.selection)
        return 1;
    // The copy is bounded: an owner that stops answering leaves nothing to keep.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    for (const std::string& type : k.offers[k.selection]) {
        std::string bytes;
        // A type that fails or runs out of time is left out as a whole, never served in part. One
        // that ends without bytes is kept as empty.
        if (receive(display, k.selection, type, deadline, bytes))
            k.content.emplace_back(type, std::move(bytes));
    }
    if (k.content.empty())
        return 1;
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(k.manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &k);
    // The types have to be named before set_selection: the protocol makes a later offer on the
    // source an error.
    for (const auto& [type, bytes] : k.content)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    zwlr_data_control_device_v1_set_selection(device, source);
    while (!k.cancelled && !k.finished) {
        // onSend and onCancelled run from here. Serving goes on until another program replaces the
        // selection, the device is finished or the connection fails.
        if (wl_display_dispatch(display) < 0)
            break;
    }
    zwlr_data_control_source_v1_destroy(source);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
