// Fatal halt and the process's last-resort handlers. Every fatal guest
// condition ends in trap_crash or psx_fatal_halt; fatal signals and host
// faults end in handlers that write the same report. The handlers run
// async-signal-safe code only: they format into static buffers and write
// files with open, write, fsync and rename.
#include "crash_report_internal.h"

#include "freeze_dump.h"
#include "host_hooks.h"
#include "report_file.h"
#include "report_hooks.h"
#include "report_text.h"
#include "core/base/fatal.h"
#include "platform/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
const char *g_psx_fatal_reason = nullptr;
}

namespace {

constexpr const char *kCrashFile = "psx_crash.txt";
constexpr size_t kCrashLineBytes = 64 * 1024;
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

struct CrashState {
    std::atomic<const char *> exit_origin{"unknown"};
    std::atomic<int> halted{0};      // the fatal halt's once-only part ran
    std::atomic<int> reporting{0};   // a report is being written
    std::atomic<int> in_handler{0};  // a crash handler runs
    char halt_reason[1024];          // the fatal halt's message, kept
    char signal_reason[64];          // "signal_%d"
    bool installed;
    int install_result;
    alignas(16) char alt_stack[kAltStackBytes];
};

CrashState s_crash;

// The fatal reason is read by the watchdog thread and by handlers.
void set_fatal_reason_if_unset(const char *reason)
{
    const char *expected = nullptr;
    __atomic_compare_exchange_n(&g_psx_fatal_reason, &expected, reason, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Puts the default action back and raises the signal again: the process
// ends the way it would have without our handler.
void end_by_default(int signal_number)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

// ---- Handlers ----

void psx_soft_exit_handler(int signal_number, siginfo_t *info, void *)
{
    s_crash.in_handler.store(1);
    s_crash.exit_origin.store(crash_exit_origin_for_signal(signal_number, info ? info->si_code : SI_USER));
    // exit() is not safe in a handler: write the at-exit report here and
    // leave with _exit.
    if (!__atomic_load_n(&g_psx_fatal_reason, __ATOMIC_SEQ_CST))
        psx_crash_trace_dump("atexit", nullptr);
    _exit(0);
}

void psx_signal_handler(int signal_number, siginfo_t *, void *)
{
    s_crash.in_handler.store(1);
    report_format(s_crash.signal_reason, sizeof s_crash.signal_reason, "signal_%d", signal_number);
    psx_crash_trace_dump(s_crash.signal_reason, nullptr);
    set_fatal_reason_if_unset(s_crash.signal_reason);
    freeze_heartbeat_fatal_dump(s_crash.signal_reason);
    end_by_default(signal_number);
}

// A host fault (the counterpart of an unhandled structured exception):
// runs on the alternate stack, so a stack overflow is reported too.
void psx_seh_handler(int signal_number, siginfo_t *info, void *ucontext)
{
    s_crash.in_handler.store(1);
    const PsxHostFault fault = {signal_number, info, ucontext};
    psx_crash_trace_dump("seh", &fault);
    set_fatal_reason_if_unset("seh");
    freeze_heartbeat_fatal_dump("seh");
    end_by_default(signal_number);
}

void psx_atexit_handler()
{
    if (!__atomic_load_n(&g_psx_fatal_reason, __ATOMIC_SEQ_CST))
        psx_crash_trace_dump("atexit", nullptr);
}

// Other signals wait while a handler runs; a fault does not (a blocked
// fault would end the process at once, without the handler).
void install(int signal_number, void (*handler)(int, siginfo_t *, void *), int flags)
{
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigfillset(&action.sa_mask);
    for (int fault : kFaultSignals)
        sigdelset(&action.sa_mask, fault);
    sigaction(signal_number, &action, nullptr);
}

void install_alternate_stack()
{
    stack_t stack = {};
    stack.ss_sp = s_crash.alt_stack;
    stack.ss_size = sizeof s_crash.alt_stack;
    sigaltstack(&stack, nullptr);
}

// The once-only part of a fatal stop: keep the reason, write the report and
// the fatal freeze dump.
void record_fatal_stop(const char *message)
{
    if (s_crash.halted.exchange(1))
        return;
    report_format(s_crash.halt_reason, sizeof s_crash.halt_reason, "%s", message ? message : "(fatal)");
    __atomic_store_n(&g_psx_fatal_reason, static_cast<const char *>(s_crash.halt_reason), __ATOMIC_SEQ_CST);
    psx_crash_trace_dump(s_crash.halt_reason, nullptr);
    freeze_heartbeat_fatal_dump(s_crash.halt_reason);
}

// Every other fatal exit of the program (psx_fatal_exit) leaves the same
// report behind.
void fatal_exit_hook(const char *line)
{
    record_fatal_stop(line);
}

[[noreturn]] void serve_debug_requests(int port)
{
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
                 "ring queries.\n",
                 s_crash.halt_reason, port);
    std::fflush(stderr);
    for (;;) {
        g_psx_host.debug_poll();
        const timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

} // namespace

const char *crash_exit_origin_for_signal(int signal_number, int code)
{
    switch (signal_number) {
    case SIGINT:
        return code == SI_KERNEL ? "console_ctrl_c" : "signal_sigint";
    case SIGTERM:
        return "signal_sigterm";
    case SIGHUP:
        return "console_close";
    default:
        return "signal_soft";
    }
}

bool crash_in_signal_handler(void)
{
    return s_crash.in_handler.load() != 0;
}

bool crash_write_file(const char *name, const void *bytes, size_t size)
{
    if (crash_in_signal_handler())
        return report_file_replace(name, bytes, size);
    return psx::atomic_write_file(name, bytes, size);
}

extern "C" {

void trap_crash(const char *message)
{
    static char s_line[kCrashLineBytes];
    const size_t n = report_format(s_line, sizeof s_line - 1, "%s", message ? message : "");
    const size_t kept = n < sizeof s_line - 2 ? n : sizeof s_line - 2;
    s_line[kept] = '\n';
    if (!crash_write_file(kCrashFile, s_line, kept + 1))
        std::fprintf(stderr, "velmorant: could not write %s\n", kCrashFile);
    psx_fatal_halt(message);
}

void psx_fatal_halt(const char *message)
{
    record_fatal_stop(message);
    int port = 0;
    if (g_psx_report.debug_server_running(&port))
        serve_debug_requests(port);
    psx_fatal_exit("velmorant: FATAL: %s", message ? message : "(fatal)");
}

int psx_crash_trace_install_handlers(void)
{
    if (s_crash.installed)
        return s_crash.install_result;
    s_crash.installed = true;
    crash_report_prepare();
    install_alternate_stack();
    install(SIGINT, psx_soft_exit_handler, SA_RESTART);
    install(SIGTERM, psx_soft_exit_handler, SA_RESTART);
    install(SIGHUP, psx_soft_exit_handler, SA_RESTART);
    install(SIGABRT, psx_signal_handler, 0);
    // SA_NODEFER: a fault inside the report comes back here, finds the
    // report busy and ends the process, leaving the report's first write.
    for (int signal_number : kFaultSignals)
        install(signal_number, psx_seh_handler, SA_ONSTACK | SA_NODEFER);
    psx_fatal_set_hook(fatal_exit_hook);
    s_crash.install_result = std::atexit(psx_atexit_handler);
    return s_crash.install_result;
}

void psx_crash_trace_set_exit_origin(const char *origin)
{
    if (origin)
        s_crash.exit_origin.store(origin);
}

const char *psx_crash_trace_exit_origin(void)
{
    return s_crash.exit_origin.load();
}

void psx_crash_trace_dump(const char *reason, const PsxHostFault *fault)
{
    if (s_crash.reporting.exchange(1))
        return;
    crash_report_write(reason, fault);
    s_crash.reporting.store(0);
}
}
