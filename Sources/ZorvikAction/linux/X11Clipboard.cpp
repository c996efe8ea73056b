// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/linux/X11Clipboard.h"

#include "ZorvikPlatform/linux/X11Connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Deadline = std::chrono::steady_clock::time_point;
using Event = X11Connection::Reply<xcb_generic_event_t>;

// Matches the type name of a converted format. `convert` asks this for 32-bit data and gives such
// a format up, because the bytes would be ids and not the contents.
bool isResourceType(const QByteArray& type)
{
    // Handles to server resources of the previous owner; they do not outlive it.
    return type == "PIXMAP" || type == "BITMAP" || type == "DRAWABLE" || type == "WINDOW" || type == "COLORMAP";
}

} // namespace

// The selection thread. Everything but `run`, `waitTaken` and the destructor happens on it.
class X11Clipboard::Owner {
public:
    static std::shared_ptr<Owner> start(const QByteArray& displayName);
    ~Owner();

    bool isBroken() const { return broken; }
    template<class T> std::optional<T> run(std::function<T()> work, std::chrono::milliseconds limit);
    bool waitTaken(std::chrono::milliseconds limit);

    std::optional<Contents> save(Deadline deadline);
    std::optional<QString> text(Deadline deadline);
    bool offer(const QString& text);
    void expectPaste();
    Restore restore(const Contents& saved);

private:
    // One format we serve: `target` is what a requestor asks for, `type` what the answer is
    // labelled with; they differ for TEXT, which `offer` answers as UTF8_STRING. `format` is the
    // unit size in bits: 8, 16 or 32.
    struct Offered {
        xcb_atom_t target;
        xcb_atom_t type;
        uint8_t format;
        QByteArray data;
    };
    // A large answer on its way in pieces, identified by `requestor` and `property` together.
    // `sent` counts the bytes handed out so far; `pasteText` says whether its end marks the paste
    // as taken.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        uint8_t format;
        QByteArray data;
        qsizetype sent;
        bool pasteText;
    };

    explicit Owner(std::shared_ptr<X11Connection> connection);
    void loop();
    void handle(const xcb_generic_event_t* event);
    void serve(const xcb_selection_request_event_t& request);
    void continueTransfer(const xcb_property_notify_event_t& event);
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property);
    Event waitFor(const std::function<bool(const xcb_generic_event_t*)>& wanted, Deadline deadline);
    xcb_timestamp_t serverTime();
    bool takeOwnership();
    std::optional<Format> convert(xcb_atom_t target, Deadline deadline);
    void markTaken();
    bool countsAsPaste(xcb_window_t requestor) const;
    // The client that holds `selection` (the bits of its owner window's id that name the client), if any.
    std::optional<uint32_t> holdingClient(xcb_atom_t selection);
    // Whether the clipboard manager holds the clipboard now.
    bool managerHoldsClipboard();
    // Asks a running clipboard manager to copy what we serve; with `waitUntil`, serves it until the manager
    // says it has it (or the time is up).
    void handToManager(std::optional<Deadline> waitUntil = std::nullopt);
    void serveMultiple(const xcb_selection_request_event_t& request, xcb_atom_t property);
    bool handOverOnExit();
    void setOffered(std::vector<Offered> formats);

    std::shared_ptr<X11Connection> x11;
    xcb_connection_t* c;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t clipboard, targets, timestamp, multiple, incr, utf8, textAtom, transferProperty, timeProperty;
    xcb_atom_t manager, saveTargets, secretHint;
    // The bits of a resource id that name the client that made it.
    uint32_t clientMask = 0;
    // Targets that are questions or commands to the owner rather than contents; `save` skips them.
    std::vector<xcb_atom_t> metaTargets;

    std::vector<Offered> offered;
    // How many formats were lost when the contents now offered were saved, so that saving them
    // again from here still reports the loss.
    int offeredUnsaved = 0;
    // Whether the clipboard is ours, as far as the events handled so far tell. While it is false,
    // requests are refused, and `save` and `text` ask the other owner.
    bool owning = false;
    // The server time at which we took the clipboard; it is served as TIMESTAMP and used in the
    // request to the clipboard manager.
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    // True from `offer` until `restore`: the clipboard holds the temporary paste text, not
    // contents to keep.
    bool offeringPaste = false;
    // Between `expectPaste` and the restore; with the client that held the keyboard then, when known.
    bool expecting = false;
    std::optional<uint32_t> pastingClient;
    // When no client is known to hold the keyboard: the clipboard manager's, whose requests are never the paste.
    std::optional<uint32_t> managerClient;
    // Set when another client takes the clipboard from us, cleared by the next `offer`; `restore`
    // reads it to leave newly copied contents alone.
    bool replaced = false;
    std::vector<Transfer> transfers;

    std::thread thread;
    int wake = -1;
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    std::atomic<bool> stopping {false};
    std::atomic<bool> broken {false};

    std::mutex takenLock;
    std::condition_variable takenChanged;
    bool taken = false;
};

// Opens a connection of its own and starts the thread last, once the window and the wake
// descriptor exist. A failed start returns null, and the half-made owner is destroyed without a
// thread to join.
std::shared_ptr<X11Clipboard::Owner> X11Clipboard::Owner::start(const QByteArray& displayName)
{
    auto connection = X11Connection::open(displayName);
    if (!connection)
        return nullptr;
    std::shared_ptr<Owner> owner(new Owner(std::move(connection)));
    if (owner->wake < 0 || owner->window == XCB_WINDOW_NONE)
        return nullptr;
    owner->thread = std::thread([raw = owner.get()] { raw->loop(); });
    return owner;
}

X11Clipboard::Owner::Owner(std::shared_ptr<X11Connection> connection)
    : x11(std::move(connection))
    , c(x11->raw())
{
    const auto atoms = x11->atoms({"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "UTF8_STRING", "TEXT",
        "ZORVIK_CLIPBOARD", "ZORVIK_TIME", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
        "CLIPBOARD_MANAGER", "x-kde-passwordManagerHint"});
    // The indexes follow the order of the names above: a name put in anywhere but at the end
    // shifts every one after it.
    clipboard = atoms[0];
    targets = atoms[1];
    timestamp = atoms[2];
    multiple = atoms[3];
    incr = atoms[4];
    utf8 = atoms[5];
    textAtom = atoms[6];
    transferProperty = atoms[7];
    timeProperty = atoms[8];
    metaTargets = {targets, timestamp, multiple, atoms[9], atoms[10], atoms[11], atoms[12]};
    saveTargets = atoms[9];
    manager = atoms[13];
    secretHint = atoms[14];
    // The server's mask covers the bits a client may choose itself; what remains names the client.
    // With a mask of 0x001fffff, windows 0x04200007 and 0x04200031 both reduce to 0x04200000.
    clientMask = ~xcb_get_setup(c)->resource_id_mask;

    window = xcb_generate_id(c);
    // The values stand in the order of their mask bits, override-redirect before the event mask.
    // Property events on this window are what `serverTime` and the reading in pieces in `convert`
    // wait for.
    const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x11->root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (!x11->sync())
        window = XCB_WINDOW_NONE;
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

X11Clipboard::Owner::~Owner()
{
    // What we hold goes with us unless a clipboard manager takes a copy first.
    if (thread.joinable() && !broken)
        run<bool>([this] { return handOverOnExit(); }, handOverLimit + formatLimit);
    // Set before the wake-up is written: otherwise the thread could wake, find no reason to stop
    // and go back to sleep, and the join would not return.
    stopping = true;
    if (wake >= 0) {
        const eventfd_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
    if (thread.joinable())
        thread.join();
    if (wake >= 0)
        ::close(wake);
}

// Queues `work` for the selection thread and waits up to `limit` for its result. A command that
// misses the limit is not taken back: it may still run later, and its result is then dropped.
// Calling this on the selection thread itself would wait out the whole limit, since that thread is
// the one to run it.
template<class T> std::optional<T> X11Clipboard::Owner::run(std::function<T()> work, std::chrono::milliseconds limit)
{
    struct Result {
        std::mutex lock;
        std::condition_variable done;
        std::optional<T> value;
        bool finished = false;
    };
    // Shared with the queued command, which may finish after the caller has given up and left.
    auto result = std::make_shared<Result>();
    {
        std::lock_guard guard(queueLock);
        queue.push_back([result, work = std::move(work)] {
            T value = work();
            {
                std::lock_guard guard(result->lock);
                result->value.emplace(std::move(value));
                result->finished = true;
            }
            result->done.notify_all();
        });
    }
    const eventfd_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    std::unique_lock guard(result->lock);
    if (!result->done.wait_for(guard, limit, [&] { return result->finished; }))
        return std::nullopt;
    return std::move(result->value);
}

// Waits on the caller's own thread, outside the queue, so that the selection thread stays free to
// serve the paste being waited for. Returns at once when the text was taken before the call.
bool X11Clipboard::Owner::waitTaken(std::chrono::milliseconds limit)
{
    std::unique_lock guard(takenLock);
    return takenChanged.wait_for(guard, limit, [&] { return taken; });
}

void X11Clipboard::Owner::loop()
{
    while (!stopping) {
        // Events come before sleep: reading a reply can pull events off the socket into xcb's own
        // queue, where `poll` on the descriptor would not see them.
        while (auto event = X11Connection::own(xcb_poll_for_event(c)))
            handle(event.get());
        if (x11->isBroken()) {
            broken = true;
            break;
        }
        std::array<pollfd, 2> fds {{{xcb_get_file_descriptor(c), POLLIN, 0}, {wake, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            eventfd_t count;
            (void)!::read(wake, &count, sizeof count);
        }
        // Wake-ups add up in the eventfd and one read resets them all, so three queued commands
        // may cause a single pass: it has to empty the queue.
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard guard(queueLock);
                if (queue.empty())
                    break;
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }
    // Whoever still waits on a command gets no answer; the commands themselves are dropped here.
    std::lock_guard guard(queueLock);
    queue.clear();
}

// Events other than the wanted one go to `handle`, so state may change during a wait: `owning` can
// be true before the call and false after it. The queue is not read here, so commands still run
// one after another.
Event X11Clipboard::Owner::waitFor(const std::function<bool(const xcb_generic_event_t*)>& wanted, Deadline deadline)
{
    // Keep serving others while waiting, ourselves included.
    Event event = x11->waitForEvent(wanted, deadline, [this](const xcb_generic_event_t* other) { handle(other); });
    if (!event && x11->isBroken())
        broken = true;
    return event;
}

void X11Clipboard::Owner::handle(const xcb_generic_event_t* event)
{
    // The top bit marks events that a client sent with SendEvent, as selection notices are: 159
    // becomes 31, XCB_SELECTION_NOTIFY.
    switch (event->response_type & ~0x80) {
    case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        break;
    case XCB_SELECTION_CLEAR: {
        const auto& clear = *reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        // The test for `owning` also ignores the notice that follows when `restore` itself gives
        // the clipboard up.
        if (clear.selection == clipboard && owning) {
            // Something else was copied: it is the clipboard now.
            owning = false;
            offered.clear();
            offeredUnsaved = 0;
            replaced = true;
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY:
        continueTransfer(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
        break;
    default:
        break; // errors of requests to windows that went away, among others
    }
}

// Tells the requestor that its request is done. None as `property` means refused; any other
// property must have been written before this call, because the requestor reads it on receiving
// the notice.
void X11Clipboard::Owner::notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    // SendEvent takes 32 bytes whatever the event, and this notice is shorter; the zeroed buffer
    // fills the rest.
    std::array<char, 32> buffer {};
    xcb_selection_notify_event_t notice {};
    notice.response_type = XCB_SELECTION_NOTIFY;
    notice.time = request.time;
    notice.requestor = request.requestor;
    notice.selection = request.selection;
    notice.target = request.target;
    notice.property = property;
    std::memcpy(buffer.data(), &notice, std::min(sizeof notice, buffer.size()));
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer.data());
    xcb_flush(c);
}

// Answers one request for the clipboard. Every path ends in a `notify`, refusals included, since
// the requestor waits for one.
void X11Clipboard::Owner::serve(const xcb_selection_request_event_t& request)
{
    // Clients from before ICCCM name no property: the target is then the property.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    if (request.selection != clipboard || !owning) {
        notify(request, XCB_ATOM_NONE);
        return;
    }
    if (request.target == targets) {
        std::vector<xcb_atom_t> list {targets, timestamp};
        for (const Offered& format : offered)
            list.push_back(format.target);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
            uint32_t(list.size()), list.data());
        notify(request, property);
        return;
    }
    if (request.target == multiple && request.property != XCB_ATOM_NONE) {
        serveMultiple(request, property);
        return;
    }
    if (request.target == timestamp) {
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownedSince);
        notify(request, property);
        return;
    }
    const auto format
        = std::find_if(offered.begin(), offered.end(), [&](const Offered& f) { return f.target == request.target; });
    if (format == offered.end()) {
        notify(request, XCB_ATOM_NONE);
        return;
    }
    // X counts property lengths in units, not bytes: 12 bytes in 32-bit units are 3.
    const uint32_t units = uint32_t(format->data.size() / (format->format / 8));
    if (format->data.size() <= pieceBytes) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, format->type, format->format, units,
            format->data.constData());
        notify(request, property);
        // Asking for the hint is not reading the text, so it does not count as the paste.
        if (offeringPaste && format->target != secretHint && countsAsPaste(request.requestor))
            markTaken();
        return;
    }
    // Too large for one property: announce the size and hand it over piece by piece, each time the
    // requestor deletes the previous piece.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Deletions are watched before the size is announced; a requestor that deletes the
    // announcement quickly would otherwise go unnoticed, and the transfer would never start.
    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(format->data.size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1, &size);
    // A requestor that went away never asks for the rest; do not keep its transfer for ever.
    if (transfers.size() >= 16)
        transfers.erase(transfers.begin());
    transfers.push_back({request.requestor, property, format->type, format->format, format->data, 0,
        offeringPaste && countsAsPaste(request.requestor)});
    notify(request, property);
}

// Sends the next piece when the requestor deletes the last one. Data of two and a half times
// `pieceBytes` goes out as two full pieces, a half and an empty one, and the empty one ends it.
void X11Clipboard::Owner::continueTransfer(const xcb_property_notify_event_t& event)
{
    // Deletions on our own window are our own reads in `convert`, not a requestor asking for more.
    if (event.state != XCB_PROPERTY_DELETE || event.window == window)
        return;
    const auto transfer = std::find_if(transfers.begin(), transfers.end(),
        [&](const Transfer& t) { return t.requestor == event.window && t.property == event.atom; });
    if (transfer == transfers.end())
        return;
    const qsizetype piece = std::min(pieceBytes, transfer->data.size() - transfer->sent);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property, transfer->type,
        transfer->format, uint32_t(piece / (transfer->format / 8)), transfer->data.constData() + transfer->sent);
    xcb_flush(c);
    transfer->sent += piece;
    if (piece > 0)
        return;
    // The empty piece that ends the transfer has gone out.
    const bool pasteText = transfer->pasteText;
    const xcb_window_t requestor = transfer->requestor;
    transfers.erase(transfer);
    // The same window may have a second transfer under another property; its deletions must stay
    // watched until that one is done too.
    if (std::none_of(transfers.begin(), transfers.end(), [&](const Transfer& t) { return t.requestor == requestor; })) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &none);
    }
    if (pasteText && offeringPaste)
        markTaken();
}

bool X11Clipboard::Owner::countsAsPaste(xcb_window_t requestor) const
{
    // Windows of one client share the bits of their ids that name the client: the application that holds
    // the keyboard may ask through any window of its own.
    if (!expecting)
        return false;
    if (pastingClient)
        return (requestor & clientMask) == *pastingClient;
    // Without a known client, any requestor counts but the clipboard manager; when no manager was
    // found, `managerClient` is empty and any requestor at all counts.
    return !managerClient || (requestor & clientMask) != *managerClient;
}

std::optional<uint32_t> X11Clipboard::Owner::holdingClient(xcb_atom_t selection)
{
    auto owner = X11Connection::own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    return owner->owner & clientMask;
}

bool X11Clipboard::Owner::managerHoldsClipboard()
{
    const std::optional<uint32_t> keeper = holdingClient(manager);
    return keeper && holdingClient(clipboard) == keeper;
}

// Opens the span in which reads count as the paste, so it has to follow `offer`, which closes it.
// Reads before it, such as a clipboard manager's right after the offer, leave `taken` false.
void X11Clipboard::Owner::expectPaste()
{
    {
        std::lock_guard guard(takenLock);
        taken = false;
    }
    pastingClient.reset();
    managerClient.reset();
    auto focus = X11Connection::own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    constexpr xcb_window_t pointerRoot = 1;
    if (focus && focus->focus != XCB_WINDOW_NONE && focus->focus != pointerRoot && focus->focus != x11->root()) {
        pastingClient = focus->focus & clientMask;
    } else {
        // No focus, or focus following the pointer: any application may answer the key, except the clipboard
        // manager, which asks for every new clipboard of its own accord.
        managerClient = holdingClient(manager);
    }
    expecting = true;
}

void X11Clipboard::Owner::handToManager(std::optional<Deadline> waitUntil)
{
    // A clipboard manager copies what we serve now and takes the clipboard over when we go.
    auto owner = X11Connection::own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return;
    // No list of formats: the manager saves every one we offer.
    xcb_convert_selection(c, window, manager, saveTargets, XCB_ATOM_NONE, ownedSince);
    xcb_flush(c);
    if (!waitUntil)
        return;
    // The wait is what lets the manager read: its requests for our formats arrive during it and
    // are served through `handle`. The notice is matched on the manager's selection, so one about
    // the clipboard does not end the wait.
    waitFor(
        [&](const xcb_generic_event_t* e) {
            if ((e->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return n->requestor == window && n->selection == manager && n->target == saveTargets;
        },
        *waitUntil);
}

bool X11Clipboard::Owner::handOverOnExit()
{
    // Paste text is temporary, so it is not left with the manager; with nothing owned or offered
    // there is nothing to leave.
    if (broken || !owning || offered.empty() || offeringPaste)
        return false;
    handToManager(std::chrono::steady_clock::now() + handOverLimit);
    return true;
}

void X11Clipboard::Owner::serveMultiple(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    // Several formats at once: the requestor lists (format, property) pairs; a pair we cannot serve gets
    // None for its property.
    auto pairs = x11->property(request.requestor, property, XCB_ATOM_ANY, false, 4096);
    if (!pairs || pairs->format != 32) {
        notify(request, XCB_ATOM_NONE);
        return;
    }
    std::vector<xcb_atom_t> list(std::size_t(pairs->data.size()) / 4);
    std::memcpy(list.data(), pairs->data.constData(), list.size() * 4);
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        const auto format
            = std::find_if(offered.begin(), offered.end(), [&](const Offered& f) { return f.target == list[i]; });
        // A format that would need pieces gets None too; it can still be asked for on its own.
        if (format == offered.end() || format->data.size() > pieceBytes) {
            list[i + 1] = XCB_ATOM_NONE;
            continue;
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, list[i + 1], format->type, format->format,
            uint32_t(format->data.size() / (format->format / 8)), format->data.constData());
    }
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, request.requestor, property, pairs->type, 32, uint32_t(list.size()), list.data());
    notify(request, property);
}

void X11Clipboard::Owner::markTaken()
{
    {
        std::lock_guard guard(takenLock);
        taken = true;
    }
    takenChanged.notify_all();
}

xcb_timestamp_t X11Clipboard::Owner::serverTime()
{
    // Appending nothing to a property of our own makes the server report the time of the change.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, timeProperty, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    const auto event = waitFor(
        [&](const xcb_generic_event_t* e) {
            if ((e->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return p->window == window && p->atom == timeProperty;
        },
        std::chrono::steady_clock::now() + formatLimit);
    return event ? reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time : XCB_CURRENT_TIME;
}

// Setting the owner has no reply, and the server ignores it when the time given is older than the
// last change, so the owner is asked back. Requests that arrive between the two calls stay queued
// and find `owning` already set.
bool X11Clipboard::Owner::takeOwnership()
{
    ownedSince = serverTime();
    xcb_set_selection_owner(c, window, clipboard, ownedSince);
    auto owner = X11Connection::own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    owning = owner && owner->owner == window;
    return owning;
}

// Asks the present owner for one format, with at most `formatLimit` for the whole of it, pieces
// included, and less when the caller's deadline comes first. Nothing comes back for a format that
// is refused, late or made of resource ids, or whose pieces add up to more than
// `formatLimitBytes`.
std::optional<Clipboard::Format> X11Clipboard::Owner::convert(xcb_atom_t target, Deadline deadline)
{
    deadline = std::min(deadline, std::chrono::steady_clock::now() + formatLimit);
    // Cleared first so that a leftover from an earlier conversion is not read as the answer to
    // this one.
    xcb_delete_property(c, window, transferProperty);
    xcb_convert_selection(c, window, clipboard, target, transferProperty, XCB_CURRENT_TIME);
    xcb_flush(c);
    // The answer to a format that ran out of time may still come; it is not the answer to this one.
    const auto notice = waitFor(
        [&](const xcb_generic_event_t* e) {
            if ((e->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return n->requestor == window && n->selection == clipboard && n->target == target;
        },
        deadline);
    if (!notice || reinterpret_cast<const xcb_selection_notify_event_t*>(notice.get())->property == XCB_ATOM_NONE)
        return std::nullopt;
    // Reading deletes the property, which for a transfer in pieces is also the signal for the
    // owner to send the first.
    auto first = x11->property(window, transferProperty, XCB_ATOM_ANY, true, quint32(formatLimitBytes));
    if (!first || first->format == 0)
        return std::nullopt;
    Format format;
    format.name = QString::fromLatin1(x11->atomName(target));
    format.unitBits = first->format;
    xcb_atom_t type = first->type;
    if (type == incr) {
        // Pieces arrive each time we delete the previous one; an empty piece ends them.
        format.data.clear();
        for (bool more = true; more;) {
            const auto piece = waitFor(
                [&](const xcb_generic_event_t* e) {
                    if ((e->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
                        return false;
                    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                    return p->window == window && p->atom == transferProperty && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline);
            if (!piece)
                return std::nullopt;
            auto value = x11->property(window, transferProperty, XCB_ATOM_ANY, true, quint32(formatLimitBytes));
            if (!value)
                return std::nullopt;
            type = value->type;
            // A piece without a unit size, as an empty one may be, keeps the size known from
            // before.
            format.unitBits = value->format ? value->format : format.unitBits;
            more = !value->data.isEmpty();
            format.data += value->data;
            if (format.data.size() > formatLimitBytes)
                return std::nullopt;
        }
    } else {
        format.data = first->data;
    }
    const QByteArray typeName = x11->atomName(type);
    if (format.unitBits == 32 && isResourceType(typeName))
        return std::nullopt;
    // An empty `dataType` stands for "same as the target", and `restore` reads it back that way.
    if (type != target)
        format.dataType = QString::fromLatin1(typeName);
    return format;
}

std::optional<Clipboard::Contents> X11Clipboard::Owner::save(Deadline deadline)
{
    if (broken)
        return std::nullopt;
    Contents contents;
    if (owning) {
        for (const Offered& format : offered) {
            const QByteArray type = format.type == format.target ? QByteArray() : x11->atomName(format.type);
            contents.formats.append({QString::fromLatin1(x11->atomName(format.target)), format.data,
                QString::fromLatin1(type), format.format});
        }
        contents.unsaved = offeredUnsaved;
        return contents;
    }
    auto owner = X11Connection::own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    if (!owner)
        return std::nullopt;
    // No owner means an empty clipboard, which can be restored as such; nothing, as returned
    // above, means that it could not be read.
    if (owner->owner == XCB_WINDOW_NONE)
        return contents;

    std::vector<xcb_atom_t> offeredTargets;
    if (const auto list = convert(targets, deadline); list && list->unitBits == 32) {
        offeredTargets.resize(std::size_t(list->data.size()) / 4);
        if (!offeredTargets.empty())
            std::memcpy(offeredTargets.data(), list->data.constData(), offeredTargets.size() * 4);
    } else {
        // An owner that cannot list its formats may still give text.
        offeredTargets = {utf8, XCB_ATOM_STRING};
    }
    // From TARGETS, TIMESTAMP, UTF8_STRING, STRING and image/png, the first two are skipped; if
    // the owner does not deliver the image, two formats are kept and `unsaved` is 1.
    for (xcb_atom_t target : offeredTargets) {
        if (std::find(metaTargets.begin(), metaTargets.end(), target) != metaTargets.end())
            continue;
        if (auto format = convert(target, deadline))
            contents.formats.append(*format);
        else
            ++contents.unsaved;
    }
    return contents;
}

std::optional<QString> X11Clipboard::Owner::text(Deadline deadline)
{
    if (broken)
        return std::nullopt;
    // STRING is Latin-1 by convention, the other target UTF-8: "é" is the byte E9 in the one and
    // C3 A9 in the other.
    const auto decode = [&](xcb_atom_t type, const QByteArray& data) {
        return type == XCB_ATOM_STRING ? QString::fromLatin1(data) : QString::fromUtf8(data);
    };
    if (owning) {
        // The outer loop runs over the wanted targets, so UTF-8 wins even where the Latin-1 form
        // is listed first.
        for (xcb_atom_t wanted : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
            for (const Offered& format : offered) {
                if (format.target == wanted && format.format == 8)
                    return decode(wanted, format.data);
            }
        }
        return std::nullopt;
    }
    auto owner = X11Connection::own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    for (xcb_atom_t wanted : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
        if (auto format = convert(wanted, deadline); format && format->unitBits == 8)
            return decode(wanted, format->data);
    }
    return std::nullopt;
}

void X11Clipboard::Owner::setOffered(std::vector<Offered> formats)
{
    // Transfers under way keep their own copy of the data and finish as they began.
    offered = std::move(formats);
}

bool X11Clipboard::Owner::offer(const QString& text)
{
    if (broken)
        return false;
    const QByteArray utf8Text = text.toUtf8();
    const auto names = x11->atoms({"text/plain;charset=utf-8", "text/plain"});
    // The same text under the names that applications ask for. The STRING form can hold Latin-1
    // characters only, and the hint asks clipboard managers that know it to leave the text out of
    // their history.
    setOffered({{utf8, utf8, 8, utf8Text}, {names[0], names[0], 8, utf8Text}, {names[1], names[1], 8, utf8Text},
        {textAtom, utf8, 8, utf8Text}, {XCB_ATOM_STRING, XCB_ATOM_STRING, 8, text.toLatin1()},
        {secretHint, secretHint, 8, QByteArrayLiteral("secret")}});
    offeredUnsaved = 0;
    {
        std::lock_guard guard(takenLock);
        taken = false;
    }
    expecting = false;
    replaced = false;
    offeringPaste = true;
    if (!takeOwnership()) {
        offeringPaste = false;
        offered.clear();
        return false;
    }
    return true;
}

// Puts `saved` back after a paste. A clipboard lost to another client is left alone, one lost to
// the clipboard manager is taken back, and one that was never offered counts as restored.
Clipboard::Restore X11Clipboard::Owner::restore(const Contents& saved)
{
    // Remembered before it is cleared: the flag goes down first so that reads from here on no
    // longer count as taking the paste, even when the function returns early.
    const bool wasOffering = offeringPaste;
    offeringPaste = false;
    expecting = false;
    if (broken)
        return Restore::failed;
    // A clipboard manager that takes the clipboard while the paste is on offer is no one copying something new:
    // it puts back a copy it keeps (of the paste, as likely as not) when an earlier owner went away.
    if (replaced && !managerHoldsClipboard())
        return Restore::replacedMeanwhile;
    if (!wasOffering || (!owning && !replaced))
        return Restore::restored; // the clipboard was never taken
    std::vector<Offered> formats;
    for (const Format& format : saved.formats) {
        const xcb_atom_t target = x11->atom(format.name.toLatin1().constData());
        const xcb_atom_t type = format.dataType.isEmpty() ? target : x11->atom(format.dataType.toLatin1().constData());
        // A unit size other than 16 or 32 becomes 8, which keeps `serve` from dividing by zero
        // when it computes the number of units.
        const int unit = format.unitBits == 16 || format.unitBits == 32 ? format.unitBits : 8;
        formats.push_back({target, type, uint8_t(unit), format.data});
    }
    if (formats.empty()) {
        // It was empty before.
        setOffered({});
        // Cleared before the clipboard is given up, so that `handle` does not take the server's
        // notice for another client's copy.
        owning = false;
        xcb_set_selection_owner(c, XCB_WINDOW_NONE, clipboard, serverTime());
        return x11->sync() ? Restore::restored : Restore::failed;
    }
    setOffered(std::move(formats));
    offeredUnsaved = saved.unsaved;
    // Taking it anew tells clipboard watchers that its contents changed back.
    if (!takeOwnership())
        return Restore::failed;
    // One copy at a time: a manager still copying an earlier clipboard would refuse the next.
    handToManager(std::chrono::steady_clock::now() + managerCopyLimit);
    return Restore::restored;
}

X11Clipboard::X11Clipboard(QByteArray displayName)
    : displayName(std::move(displayName))
{
}

X11Clipboard::~X11Clipboard() = default;

// Starts the selection thread on first use and replaces one whose connection broke; when a start
// fails, the next call tries again. `save`, `text` and `offerText` come through here, the other
// calls use what is there.
std::shared_ptr<X11Clipboard::Owner> X11Clipboard::owner()
{
    std::lock_guard guard(lock);
    if (!current || current->isBroken())
        current = Owner::start(displayName);
    return current;
}

std::optional<Clipboard::Contents> X11Clipboard::save()
{
    const auto selection = owner();
    if (!selection)
        return std::nullopt;
    // The deadline ends the work from within, and `run` waits `formatLimit` longer, so that a
    // partial result can still reach the caller.
    const auto deadline = std::chrono::steady_clock::now() + saveLimit;
    // The raw pointer is enough, because the destructor joins the thread that runs the command. A
    // shared pointer in the queue could become the last one, and the thread would then have to
    // join itself.
    return selection
        ->run<std::optional<Contents>>(
            [selection = selection.get(), deadline] { return selection->save(deadline); }, saveLimit + formatLimit)
        .value_or(std::nullopt);
}

std::optional<QString> X11Clipboard::text()
{
    const auto selection = owner();
    if (!selection)
        return std::nullopt;
    // Time for two conversions, as UTF8_STRING and STRING are tried in turn.
    const auto deadline = std::chrono::steady_clock::now() + formatLimit * 2;
    return selection
        ->run<std::optional<QString>>([selection = selection.get(), deadline] { return selection->text(deadline); },
            formatLimit * 2 + formatLimit)
        .value_or(std::nullopt);
}

bool X11Clipboard::offerText(const QString& text)
{
    const auto selection = owner();
    if (!selection)
        return false;
    return selection->run<bool>([selection = selection.get(), text] { return selection->offer(text); }, formatLimit * 2)
        .value_or(false);
}

void X11Clipboard::expectPaste()
{
    std::shared_ptr<Owner> selection;
    {
        std::lock_guard guard(lock);
        // Takes `current` as it is: a fresh owner would hold no offer, so there would be no paste
        // to expect.
        selection = current;
    }
    if (selection)
        selection->run<bool>(
            [selection = selection.get()] {
                selection->expectPaste();
                return true;
            },
            formatLimit);
}

bool X11Clipboard::waitUntilTaken(Clock::Duration limit)
{
    std::shared_ptr<Owner> selection;
    {
        std::lock_guard guard(lock);
        selection = current;
    }
    return selection && selection->waitTaken(limit);
}

Clipboard::Restore X11Clipboard::restore(const Contents& saved)
{
    std::shared_ptr<Owner> selection;
    {
        std::lock_guard guard(lock);
        selection = current;
    }
    if (!selection)
        return Restore::failed;
    return selection
        ->run<Restore>([selection = selection.get(), saved] { return selection->restore(saved); }, formatLimit * 2)
        .value_or(Restore::failed);
}
