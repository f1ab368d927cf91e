/*
 * Runs programs as child processes and measures their elapsed and CPU time in milliseconds.
 * RunProgram takes one child from spawn to exit, while SimProcess keeps a simulator running
 * between Start and Stop and collects the port names it prints. Both build their argument array
 * with Argv and turn the kernel's usage record for the reaped child into a figure with CpuMs.
 */
#include "Processes.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Only differences between two calls mean anything: the monotonic clock has no calendar origin and
// does not jump when the system time is set.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// until the spawn.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Reads byte by byte so nothing after the newline is taken from the pipe. End of file or a read
// error also ends the line, returning what had arrived.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? (parts[0] + ' ' + parts[1] + ' ' + parts[2]).toStdString() : "unknown";
}

// User plus system time: 1 s 500000 µs and 0 s 250000 µs give 1750.
double CpuMs(const rusage& ru) {
    const auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

Run RunProgram(std::vector<std::string> args, const std::string& errors) {
    Run r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv = Argv(args);
    pid_t pid = 0;
    const double start = NowMs();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return r;
    // Set for any child that was reaped, even a failed one; the elapsed time is set only on exit
    // status 0.
    r.cpuMs = CpuMs(ru);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.ms = NowMs() - start;
        return r;
    }
    std::fprintf(stderr, "tolvar-bench: %s %s ... failed (status %d):\n", args[0].c_str(), args[1].c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    QFile text(QString::fromStdString(errors));
    if (text.open(QIODevice::ReadOnly))
        std::fputs(text.readAll().right(2000).constData(), stderr);
    return r;
}

bool SimProcess::Start(const std::string& program, int count) {
    int out[2];
    int in[2];
    // Close-on-exec keeps these ends out of other children; a stray copy of in[1] would hold the
    // simulator's stdin open. The dup2 copies lose the flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::vector<std::string> args{program, "--count", std::to_string(count), "--until-stdin-closes"};
    std::vector<char*> argv = Argv(args);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdinFd = in[1]; // closing it ends the simulator, also when this program dies
    if (rc != 0) {
        pid = -1;
        ::close(out[0]);
        return false;
    }
    const std::string line = ReadLine(out[0]);
    ::close(out[0]);
    for (std::size_t at = 0; at < line.size();) {
        // Without a further space, find gives npos and min cuts it to the line's length, so the
        // last name is kept.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        ports.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return static_cast<int>(ports.size()) == count;
}

double SimProcess::Stop() {
    // Must precede wait4, since the simulator runs until its stdin closes.
    if (stdinFd >= 0)
        ::close(stdinFd);
    stdinFd = -1;
    if (pid < 0)
        return 0;
    int status = 0;
    rusage ru{};
    const pid_t got = wait4(pid, &status, 0, &ru);
    pid = -1;
    return got > 0 ? CpuMs(ru) : 0;
}
