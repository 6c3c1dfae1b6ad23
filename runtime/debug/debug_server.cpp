// The debug server's transport: the listener, the I/O thread that takes the
// connections and reads their request lines, the reply thread that hands
// each line in turn to the main thread through the mailbox and sends the
// reply back.
//
// Neither thread touches emulator state: they move bytes between the
// sockets and the mailbox, and the I/O thread answers the liveness probe
// ("ping" in double quotes) by itself. The I/O thread reads every open
// connection at once and closes one that has not sent its line in time, so
// a silent client, or one waiting for its reply, never holds back another
// client's ping. Commands run on the main thread inside debug_server_poll.
// The mailbox's state says who owns what: the request buffer belongs to the
// reply thread except while a request is posted, the reply to the main
// thread except while it is ready (the reply thread sends it without holding
// the lock, so a slow client never stalls the emulator).
#include "debug_server.h"
#include "debug_commands.h"
#include "debug_reply.h"
#include "debug_probes.h"
#include "debug_rings.h"
#include "debug_server_internal.h"
#include "phase_sampler.h"

#include "core/base/psx_env.h"
#include "core/time/cycles.h"
#include "overlay/overlay_loader.h"
#include "platform/loopback_socket.h"
#include "present/present_diag.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultPort = 4370;
constexpr int kBacklog = 16;
constexpr size_t kRequestBytes = 8192; // 8,191 characters and a NUL
constexpr int kWaitMs = 200;
// A client has this long from its connection to the end of its request
// line; then it is closed unanswered.
constexpr auto kRequestDeadline = std::chrono::milliseconds(2000);
// Connections held at once (their lines being read or waiting their turn);
// at most kQueuedLines of them wait their turn, so the others are always
// free for new clients (and their pings).
constexpr int kConnections = 16;
constexpr int kQueuedLines = 8;
// How often the I/O thread looks at the connections whose lines are on the way.
constexpr int kReadPollMs = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(5);
constexpr auto kReplyWaitStep = std::chrono::milliseconds(1000);
constexpr int kReplyWaitSteps = 30;
constexpr size_t kReplyCapacity = 65536;
constexpr size_t kSendChunk = 1u << 20;
constexpr int kSendTimeoutMs = 2000;
constexpr int64_t kSendLimitMs = 15000;

constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

enum MailboxState { kIdle = 0, kPosted = 1, kReady = 2 };

// A connection slot: free; reading its line (the I/O thread's); queued with
// a whole line; or being served (the reply thread's). Only the I/O thread
// takes a free slot or leaves reading, only the reply thread leaves serving.
enum ConnectionState { kFree = 0, kReading = 1, kQueued = 2, kServing = 3 };

struct Connection {
    std::atomic<int> state{kFree};
    int fd = -1;
    Clock::time_point deadline{};
    uint64_t turn = 0; // when it was queued
    size_t length = 0;
    char line[kRequestBytes] = {};
};

// Exists while the server runs; the threads' and the main thread's meeting
// point.
struct Mailbox {
    std::mutex mtx;
    std::condition_variable req_cv;
    std::condition_variable resp_cv;
    std::atomic<int> state{kIdle};
    uint64_t seq = 0; // requests posted
    char req[kRequestBytes] = {};
    DebugReply reply;
    // The connections; queuing and taking a turn happen under queue_mtx.
    Connection connections[kConnections];
    std::mutex queue_mtx;
    std::condition_variable queued_cv;
    uint64_t turns = 0;
    std::thread io;
    std::thread replies;
};

struct DebugServerState {
    int listen_fd = -1;
    int port = kDefaultPort;
    int listen_err = 0;
    int requested = 0;
    std::atomic<int> io_running{0};
    std::atomic<Mailbox *> mailbox{nullptr};
    // Main thread only: a command is running, and the request it took.
    bool in_command = false;
    uint64_t taken_seq = 0;
    std::atomic<uint64_t> send_stall_ms{0};
    std::atomic<int> reply_wait_steps{kReplyWaitSteps};
};

DebugServerState s_server;

int64_t elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Sends the bytes in chunks, each send limited to 2 s and the whole to about
// 15 s; a partial send is not reported. Returns the milliseconds spent.
int64_t send_all_blocking(int fd, const char *bytes, size_t size)
{
    const Clock::time_point start = Clock::now();
    psx::loopback_set_blocking(fd, true);
    psx::loopback_set_send_timeout(fd, kSendTimeoutMs);
    while (size > 0 && elapsed_ms(start) <= kSendLimitMs) {
        const ssize_t n = psx::loopback_send(fd, bytes, size < kSendChunk ? size : kSendChunk);
        if (n <= 0)
            break;
        bytes += n;
        size -= static_cast<size_t>(n);
        starvation_watchdog_heartbeat();
    }
    const int64_t ms = elapsed_ms(start);
    s_server.send_stall_ms.fetch_add(static_cast<uint64_t>(ms));
    return ms;
}

void close_connection(Connection *c)
{
    psx::loopback_close(c->fd);
    c->fd = -1;
    c->state.store(kFree);
}

Connection *free_connection(Mailbox *m)
{
    for (Connection &c : m->connections)
        if (c.state.load() == kFree)
            return &c;
    return nullptr;
}

bool any_reading(Mailbox *m)
{
    for (Connection &c : m->connections)
        if (c.state.load() == kReading)
            return true;
    return false;
}

int queued_count(Mailbox *m)
{
    int n = 0;
    for (Connection &c : m->connections)
        n += c.state.load() == kQueued;
    return n;
}

// Takes one pending connection into a free slot; a failing accept pauses
// briefly unless nothing was pending.
void accept_connection(Mailbox *m, int listener)
{
    const int fd = psx::loopback_accept(listener);
    if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (fd < 0 || !psx::loopback_set_blocking(fd, true)) {
        psx::loopback_close(fd);
        std::this_thread::sleep_for(kRetryPause);
        return;
    }
    Connection *c = free_connection(m);
    c->fd = fd;
    c->deadline = Clock::now() + kRequestDeadline;
    c->length = 0;
    c->line[0] = '\0';
    c->state.store(kReading);
}

enum class ReadStep { waiting, line, gone };

// Takes what has arrived of the request line: it ends at the first newline
// (cut there) or after 8,191 bytes without one. Gone when the peer closes
// first, an error occurs or the deadline passes: the connection then gets
// no reply.
ReadStep read_some(Connection *c)
{
    const psx::LoopbackWait w = psx::loopback_wait_readable(c->fd, 0);
    if (w == psx::LoopbackWait::error)
        return ReadStep::gone;
    if (w == psx::LoopbackWait::timeout)
        return Clock::now() < c->deadline ? ReadStep::waiting : ReadStep::gone;
    const ssize_t got = psx::loopback_recv(c->fd, c->line + c->length, kRequestBytes - 1 - c->length);
    if (got <= 0)
        return ReadStep::gone;
    char *newline = static_cast<char *>(std::memchr(c->line + c->length, '\n', static_cast<size_t>(got)));
    c->length += static_cast<size_t>(got);
    c->line[c->length] = '\0';
    if (newline) {
        *newline = '\0';
        c->length = static_cast<size_t>(newline - c->line);
    } else if (c->length < kRequestBytes - 1) {
        return Clock::now() < c->deadline ? ReadStep::waiting : ReadStep::gone;
    }
    if (c->length > 0 && c->line[c->length - 1] == '\r')
        c->line[--c->length] = '\0';
    return ReadStep::line;
}

// A whole line: a ping is answered here; any other line waits its turn
// with the main thread, or gets the busy reply when too many already wait.
void finish_line(Mailbox *m, Connection *c)
{
    if (std::strstr(c->line, "\"ping\"")) {
        send_all_blocking(c->fd, kPong, sizeof kPong - 1);
        close_connection(c);
        return;
    }
    if (queued_count(m) >= kQueuedLines) {
        send_all_blocking(c->fd, kBusy, sizeof kBusy - 1);
        close_connection(c);
        return;
    }
    std::lock_guard<std::mutex> lock(m->queue_mtx);
    c->turn = ++m->turns;
    c->state.store(kQueued);
    m->queued_cv.notify_all();
}

void read_connections(Mailbox *m)
{
    for (Connection &c : m->connections) {
        if (c.state.load() != kReading)
            continue;
        const ReadStep step = read_some(&c);
        if (step == ReadStep::gone)
            close_connection(&c);
        else if (step == ReadStep::line)
            finish_line(m, &c);
    }
}

// Accepts while a slot is free (otherwise new clients wait in the backlog)
// and reads the open connections, looking again every few milliseconds
// while a line is on the way.
void io_thread_main(Mailbox *m, int listener)
{
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    while (s_server.io_running.load()) {
        const int wait_ms = any_reading(m) ? kReadPollMs : kWaitMs;
        if (!free_connection(m))
            std::this_thread::sleep_for(std::chrono::milliseconds(kReadPollMs));
        else if (psx::loopback_wait_readable(listener, wait_ms) != psx::LoopbackWait::timeout)
            accept_connection(m, listener);
        read_connections(m);
    }
}

// The queued connection that came first, now being served; null when none
// came within a wait or the server stops.
Connection *next_in_turn(Mailbox *m)
{
    std::unique_lock<std::mutex> lock(m->queue_mtx);
    Connection *next = nullptr;
    m->queued_cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
        next = nullptr;
        for (Connection &c : m->connections)
            if (c.state.load() == kQueued && (!next || c.turn < next->turn))
                next = &c;
        return next || !s_server.io_running.load();
    });
    if (next)
        next->state.store(kServing);
    return next;
}

// Posts the line and waits for the main thread's reply; sends it, or the
// busy reply when none came in time (the request then stays posted and runs
// at the next poll unless a later request replaces it).
void post_and_answer(Mailbox *m, int fd, const char *line)
{
    std::unique_lock<std::mutex> lock(m->mtx);
    std::strncpy(m->req, line, kRequestBytes - 1);
    m->req[kRequestBytes - 1] = '\0';
    const uint64_t seq = ++m->seq;
    m->state.store(kPosted);
    m->req_cv.notify_all();
    for (int timeouts = 0; m->state.load() != kReady && s_server.io_running.load();) {
        if (m->resp_cv.wait_for(lock, kReplyWaitStep) == std::cv_status::timeout && m->state.load() != kReady &&
            ++timeouts >= s_server.reply_wait_steps.load())
            break;
    }
    if (m->state.load() != kReady) {
        lock.unlock();
        send_all_blocking(fd, kBusy, sizeof kBusy - 1);
        return;
    }
    const char *reply = m->reply.data;
    const size_t length = m->reply.len;
    lock.unlock();
    if (length > 0)
        send_all_blocking(fd, reply, length);
    lock.lock();
    if (m->state.load() == kReady && m->seq == seq)
        m->state.store(kIdle);
}

void reply_thread_main(Mailbox *m)
{
    pthread_setname_np(pthread_self(), "psx-dbg-reply");
    while (s_server.io_running.load()) {
        Connection *c = next_in_turn(m);
        if (!c)
            continue;
        post_and_answer(m, c->fd, c->line);
        close_connection(c);
    }
}

// Runs the posted request on the main thread and marks its reply ready,
// unless a later request replaced it meanwhile.
__attribute__((noinline)) void serve_posted(Mailbox *m)
{
    char line[kRequestBytes];
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(m->mtx);
        if (m->state.load() != kPosted || m->seq == s_server.taken_seq)
            return;
        std::memcpy(line, m->req, kRequestBytes);
        seq = s_server.taken_seq = m->seq;
    }
    debug_reply_clear(&m->reply);
    s_server.in_command = true;
    debug_reply_target(&m->reply);
    debug_commands_run(line);
    debug_reply_target(nullptr);
    s_server.in_command = false;
    if (s_server.mailbox.load() != m)
        return; // the command stopped the server
    std::lock_guard<std::mutex> lock(m->mtx);
    if (m->state.load() == kPosted && m->seq == seq) {
        m->state.store(kReady);
        m->resp_cv.notify_all();
    }
}

bool starting_failed(psx::LoopbackFailure step, int error)
{
    s_server.listen_err = error;
    switch (step) {
    case psx::LoopbackFailure::socket:
        std::printf("velmorant: debug server socket() FAILED\n");
        break;
    case psx::LoopbackFailure::address_option:
        std::printf("velmorant: debug server exclusive socket option FAILED (%d)\n", error);
        break;
    case psx::LoopbackFailure::bind:
        std::printf("velmorant: debug server bind(%d) FAILED\n", s_server.port);
        break;
    default:
        break;
    }
    std::fflush(stdout);
    debug_server_shutdown();
    return false;
}

bool open_mailbox()
{
    Mailbox *m = new (std::nothrow) Mailbox;
    if (!m || !debug_reply_init(&m->reply, kReplyCapacity)) {
        delete m;
        return false;
    }
    s_server.taken_seq = 0;
    s_server.io_running.store(1);
    s_server.mailbox.store(m);
    try {
        m->io = std::thread(io_thread_main, m, s_server.listen_fd);
        m->replies = std::thread(reply_thread_main, m);
    } catch (const std::system_error &) {
        s_server.io_running.store(0);
        return false;
    }
    return true;
}

// Wakes the threads (io_running is already 0), waits for them to end and
// closes the connections they left: those get no reply.
void stop_threads(Mailbox *m)
{
    {
        std::lock_guard<std::mutex> lock(m->mtx);
        m->resp_cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m->queue_mtx);
        m->queued_cv.notify_all();
    }
    if (m->io.joinable())
        m->io.join();
    if (m->replies.joinable())
        m->replies.join();
    for (Connection &c : m->connections)
        if (c.state.load() != kFree)
            close_connection(&c);
}

bool env_is(const char *value)
{
    const char *text = psx_env_text("PSX_DEBUG_SERVER");
    return text && std::strcmp(text, value) == 0;
}

bool listening()
{
    return s_server.listen_fd >= 0;
}

} // namespace

void debug_server_set_reply_wait_steps(int steps)
{
    s_server.reply_wait_steps.store(steps > 0 ? steps : kReplyWaitSteps);
}

extern "C" {

void debug_server_init(int port)
{
    if (listening())
        return;
    if (port > 0 && (port & 0xFFFF) != 0)
        s_server.port = port & 0xFFFF;
    debug_probes_arm_from_env();
    const psx::LoopbackListener l = psx::loopback_listen(static_cast<uint16_t>(s_server.port), kBacklog);
    if (l.fd < 0) {
        starting_failed(l.failed, l.error);
        return;
    }
    s_server.listen_fd = l.fd;
    s_server.listen_err = 0;
    std::printf("velmorant: debug server LISTENING on 127.0.0.1:%d\n", s_server.port);
    std::fflush(stdout);
    if (!open_mailbox()) {
        debug_server_shutdown();
        return;
    }
    debug_rings_start();
    phase_sampler_start();
    // Attached to the guest: the guest cycle profile samples it from now on.
    guest_cycle_profile_set_native_source(overlay_loader_native_inprogress);
    guest_cycle_profile_install();
}

void debug_server_shutdown(void)
{
    Mailbox *m = s_server.mailbox.load();
    if (m && s_server.in_command) {
        std::lock_guard<std::mutex> lock(m->mtx);
        if (m->state.load() == kPosted && m->seq == s_server.taken_seq) {
            m->state.store(kReady);
            m->resp_cv.notify_all();
        }
    }
    s_server.io_running.store(0);
    if (m)
        stop_threads(m);
    psx::loopback_close(s_server.listen_fd);
    s_server.listen_fd = -1;
    if (!m)
        return;
    s_server.mailbox.store(nullptr);
    if (s_server.in_command)
        debug_reply_target(nullptr);
    debug_reply_free(&m->reply);
    delete m;
}

void debug_server_get_status(int *is_listening, unsigned *port, int *last_error)
{
    if (is_listening)
        *is_listening = listening() ? 1 : 0;
    if (port)
        *port = static_cast<unsigned>(s_server.port);
    if (last_error)
        *last_error = s_server.listen_err;
}

int debug_server_request(int on)
{
    s_server.requested = on != 0;
    return s_server.requested;
}

int debug_server_requested(void)
{
    if (env_is("1"))
        return 1;
    if (env_is("0"))
        return 0;
    return s_server.requested;
}

void debug_server_apply_request(int port)
{
    if (env_is("0")) {
        debug_server_shutdown();
        return;
    }
    if (env_is("1") || s_server.requested) {
        debug_server_init(port);
        return;
    }
    debug_server_shutdown();
}

uint64_t debug_server_get_tcp_stall_ms(void)
{
    return s_server.send_stall_ms.load();
}

int debug_server_get_tcp_drops(void)
{
    return 0;
}

int debug_server_is_connected(void)
{
    return 0;
}

// The emulator polls at every frame and interrupt check, so an idle poll is
// a pointer and a state read, about the cost of an empty call. The
// starvation watchdog's heartbeat (an empty routine in this build) is left
// to the reply sends: calling it here would double that cost for nothing.
void debug_server_poll(void)
{
    Mailbox *m = s_server.mailbox.load(std::memory_order_acquire);
    if (!m || s_server.in_command || m->state.load(std::memory_order_acquire) != kPosted)
        return;
    serve_posted(m);
}

void debug_server_wait_if_paused(void) {}
}
