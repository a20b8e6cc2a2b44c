// What handing a timed paste chord's X connection over costs the main thread, in a process of
// the application's size (the ballast, in MB: 4 and 140, the application's resident size after
// some dictations). The connection must stay open until the chord has run even if the
// application is killed:
//   DoubleFork         the earlier way: a double fork of the application whose grandchild keeps
//                      the socket open (the intermediate child is waited for)
//   SpawnHolderPerChord  posix_spawn of the small holder for each chord (and reaping it)
//   KeptHolder         the way now: the holder started once and kept; each chord is one message
//                      with the descriptor
// Short mode: --benchmark_min_time=0.05 (the figures of the note come from the default).
#include "platform/linux/x11/SocketHolderProcess.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

extern char** environ;

namespace {

// Resident memory of the given size, written so that it is really there.
struct Ballast {
    explicit Ballast(size_t megabytes) : bytes(megabytes << 20) { std::memset(bytes.data(), 1, bytes.size()); }
    std::vector<char> bytes;
};

// The descriptor handed over: a pipe stands in for the X socket (what it is does not change
// what keeping it costs).
struct Descriptor {
    Descriptor() { (void)!pipe(fds); }
    ~Descriptor()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2];
};

void doubleForkKeepingOpen(int socket, long milliseconds)
{
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        if (fork() == 0) {
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != socket)
                    close(fd);
            }
            timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
            while (nanosleep(&pause, &pause) != 0) {
            }
        }
        _exit(0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void BM_DoubleFork(benchmark::State& state)
{
    Ballast ballast(size_t(state.range(0)));
    Descriptor d;
    for (auto _ : state)
        doubleForkKeepingOpen(d.fds[1], 1); // a short hold: the processes must not pile up
    state.counters["ballast_MB"] = double(state.range(0));
}

void BM_SpawnHolderPerChord(benchmark::State& state)
{
    Ballast ballast(size_t(state.range(0)));
    const char* program = VANTU_SOCKET_HOLDER;
    for (auto _ : state) {
        // Its control socket with our end closed: it ends at once, waited for outside the timing.
        state.PauseTiming();
        int ends[2];
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends);
        close(ends[0]);
        state.ResumeTiming();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        char* argv[] = {const_cast<char*>(program), nullptr};
        pid_t pid = 0;
        posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        state.PauseTiming();
        close(ends[1]);
        waitpid(pid, nullptr, 0);
        state.ResumeTiming();
    }
    state.counters["ballast_MB"] = double(state.range(0));
}

void BM_KeptHolder(benchmark::State& state)
{
    Ballast ballast(size_t(state.range(0)));
    Descriptor d;
    platform::SocketHolderProcess holder(QStringLiteral(VANTU_SOCKET_HOLDER));
    if (!holder.hold(d.fds[1], 1)) { // started before the timing, as at the first paste
        state.SkipWithError("the holder did not start");
        return;
    }
    for (auto _ : state) {
        if (!holder.hold(d.fds[1], 1)) {
            state.SkipWithError("the holder went away");
            return;
        }
    }
    state.counters["ballast_MB"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_DoubleFork)->Arg(4)->Arg(140)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnHolderPerChord)->Arg(4)->Arg(140)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeptHolder)->Arg(4)->Arg(140)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
