// The benchmark's clocks and the child programs it runs: spawned with posix_spawn, timed from
// spawn to exit, their CPU time read from wait4.
#pragma once

#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

// Monotonic wall time and this process's CPU time, in milliseconds.
double NowMs();
double ProcessCpuMs();
// User + system time of a child that ended, all its threads.
double CpuMs(const rusage& ru);

// A null-ended list of pointers into `args`, as exec wants for argv and envp; `args` must outlive it.
std::vector<char*> Argv(std::vector<std::string>& args);
// One line from a pipe, without its newline; up to the end when the writer closes first.
std::string ReadLine(int fd);

// "1.02 0.87 0.55" from /proc/loadavg, or "unknown".
std::string LoadAverage();

struct Run {
    double ms = -1;   // wall time, spawn to exit; -1 when the program failed
    double cpuMs = 0; // user + system time of the child, all its threads
};

// Runs a program to its end with its output thrown away; its standard error goes to `errors`,
// shown when it fails.
Run RunProgram(std::vector<std::string> args, const std::string& errors);

// One tolvar-sim process serving every module of the scaling rows, so that the simulators cost
// one event loop and the figures are the client's.
struct SimProcess {
    pid_t pid = -1;
    int stdinFd = -1;
    std::vector<std::string> ports;

    bool Start(const std::string& program, int count);
    // Ends it and returns its CPU time in milliseconds.
    double Stop();
};
