// The debug server's transport: the listener, the I/O thread that reads one
// request line per connection, the mailbox that hands the line to the main
// thread and the reply back, and the sending of the reply.
//
// The I/O thread never touches emulator state: it moves bytes between the
// socket and the mailbox and answers the liveness probe ("ping" in double
// quotes) by itself. Commands run on the main thread inside
// debug_server_poll. The mailbox's state says who owns what: the request
// buffer belongs to the I/O thread except while a request is posted, the
// reply to the main thread except while it is ready (the I/O thread sends it
// without holding the lock, so a slow client never stalls the emulator).
#include "debug_server.h"
#include "debug_commands.h"
#include "debug_reply.h"
#include "debug_probes.h"
#include "debug_rings.h"
#include "debug_server_internal.h"
#include "phase_sampler.h"

#include "core/base/psx_env.h"
#include "core/time/cycles.h"
#include "platform/loopback_socket.h"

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

// Exists while the server runs; the I/O thread's and the main thread's
// meeting point.
struct Mailbox {
    std::mutex mtx;
    std::condition_variable req_cv;
    std::condition_variable resp_cv;
    std::atomic<int> state{kIdle};
    uint64_t seq = 0; // requests posted
    char req[kRequestBytes] = {};
    DebugReply reply;
    std::thread io;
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

// Reads the request line: up to the first newline (cut), or 8,191 bytes
// without one. False when the peer closes first, an error occurs, or the
// server stops meanwhile: the connection then gets no reply.
bool read_request(int fd, char *line, size_t *length)
{
    size_t n = 0;
    line[0] = '\0';
    while (n < kRequestBytes - 1) {
        if (!s_server.io_running.load())
            return false;
        const psx::LoopbackWait w = psx::loopback_wait_readable(fd, kWaitMs);
        if (w == psx::LoopbackWait::timeout)
            continue;
        if (w == psx::LoopbackWait::error)
            return false;
        const ssize_t got = psx::loopback_recv(fd, line + n, kRequestBytes - 1 - n);
        if (got <= 0)
            return false;
        char *newline = static_cast<char *>(std::memchr(line + n, '\n', static_cast<size_t>(got)));
        n += static_cast<size_t>(got);
        line[n] = '\0';
        if (newline) {
            *newline = '\0';
            n = static_cast<size_t>(newline - line);
            break;
        }
    }
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    *length = n;
    return true;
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

void serve_connection(Mailbox *m, int fd)
{
    char line[kRequestBytes];
    size_t length = 0;
    if (!read_request(fd, line, &length))
        return;
    if (std::strstr(line, "\"ping\"")) {
        send_all_blocking(fd, kPong, sizeof kPong - 1);
        return;
    }
    post_and_answer(m, fd, line);
}

void io_thread_main(Mailbox *m, int listener)
{
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    while (s_server.io_running.load()) {
        const psx::LoopbackWait w = psx::loopback_wait_readable(listener, kWaitMs);
        if (w == psx::LoopbackWait::timeout)
            continue;
        const int fd = w == psx::LoopbackWait::ready ? psx::loopback_accept(listener) : -1;
        if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (fd < 0 || !psx::loopback_set_blocking(fd, true)) {
            psx::loopback_close(fd);
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        serve_connection(m, fd);
        psx::loopback_close(fd);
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
    } catch (const std::system_error &) {
        s_server.io_running.store(0);
        return false;
    }
    return true;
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
    if (m && m->io.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m->mtx);
            m->resp_cv.notify_all();
        }
        m->io.join();
    }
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
