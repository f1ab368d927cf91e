// A stand-in for the converter module on a pseudo-terminal, for tests and bench runs.
#pragma once

#include "SimProtocol.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Answers read requests and write frames on the master side of a pty; the tool opens
// the slave (DevicePath) like any serial port. One worker thread does all the I/O,
// so the tool may block its own thread in synchronous exchanges.
//
// While no one but the simulator has the slave open, whatever the module sends is
// thrown away, as a closed UART would lose it; so bytes sent after the tool closed
// the port do not show up in its next exchange.
//
// After a hang-up (SimFaults::hangupAfter) the pty is gone and the object is dead:
// IsRunning() turns false, and Start() refuses to run again.
class CModuleSim {
public:
    CModuleSim();
    ~CModuleSim();
    CModuleSim(const CModuleSim&) = delete;
    CModuleSim& operator=(const CModuleSim&) = delete;

    // Opens a raw pty and starts answering. paced: the line runs at 9600 bit/s 8N1 both ways,
    // so a request is taken only once all its bytes would have arrived, and replies go out
    // byte by byte at that speed.
    bool Start(bool paced = true);
    // Ends the worker and closes the pty. Safe to call more than once.
    void Stop();
    // The slave device the tool opens, e.g. "/dev/pts/5"; empty before Start.
    QString DevicePath() const;
    // False before Start, after Stop and after a hang-up.
    bool IsRunning() const;

    // May be called from any thread at any time, also before Start.
    void SetFaults(const SimFaults& faults);
    SimFaults Faults() const;

    // A configuration the tool itself could have written.
    static SimPayload DefaultPayload();
    SimPayload Payload() const;
    void SetPayload(const SimPayload& payload);
    // Valid frames taken in so far, answered or not.
    int ReadRequests() const;
    int Writes() const;
    // Replies sent in full (all bytes handed to the line), late ones included.
    int RepliesSent() const;
    // The last valid write frame, all 38 bytes as received; empty if none.
    QByteArray LastWriteFrame() const;
    // Runs on the stored payload after each write: a module that changes what it was sent.
    void SetAdjust(std::function<void(SimPayload&)> adjust);
    // One line per event (frames in and out, dropped bytes), called on the worker thread.
    void SetTrace(std::function<void(const QString&)> trace);

private:
    void Run();
    bool Parse();                                                       // false once the worker must end
    bool Handle(const std::vector<BYTE>& request);                      // likewise
    bool Send(const std::vector<BYTE>& bytes, const SimFaults& faults); // likewise
    bool WriteMaster(const BYTE* data, std::size_t count);
    bool PauseUntil(const struct timespec& deadline);
    bool PauseMs(int ms);
    bool PauseUntilNs(std::int64_t deadline);
    void Consume(std::size_t count); // drops bytes from the front of m_in, in wire time too
    void ServiceOpens();
    void JamLocked(bool on);
    void HangUp(std::size_t sent);
    void Trace(const QString& line) const;
    void CloseFds();

    mutable std::mutex m_lock; // guards everything below up to m_thread
    SimFaults m_faults;
    SimPayload m_payload;
    int m_reads = 0;
    int m_writes = 0;
    int m_replies = 0;
    QByteArray m_lastWrite;
    std::function<void(SimPayload&)> m_adjust;
    std::function<void(const QString&)> m_trace;
    QString m_path;
    int m_slave = -1; // kept open so the master never sees a hang-up between exchanges
    bool m_hungUp = false;

    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    bool m_paced = true;
    int m_master = -1;
    int m_wake[2] = {-1, -1};
    int m_notify = -1;   // inotify on the slave device: tells when the tool opens or closes it
    int m_toolOpens = 0; // -1 when unknown (no inotify): then nothing is thrown away
    std::vector<BYTE> m_in;
    std::int64_t m_lastByteNs = 0;
    std::int64_t m_lineNs = 0; // when m_in's first byte started on the wire, 9600 bit/s
};
