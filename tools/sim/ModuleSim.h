// A stand-in for the converter module on a pseudo-terminal, for tests and bench runs.
#pragma once

#include "SimLoop.h"
#include "SimProtocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Answers read requests and write frames on the master side of a pty; the tool opens
// the slave (DevicePath) like any serial port. Nothing runs on the caller's thread, so the
// tool may block its own thread in synchronous exchanges. Without a loop given, the
// module gets a loop thread of its own.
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
    // Served by `loop` along with other modules; each keeps its own pty, state and faults.
    explicit CModuleSim(CSimLoop& loop);
    ~CModuleSim();
    CModuleSim(const CModuleSim&) = delete;
    CModuleSim& operator=(const CModuleSim&) = delete;

    // Opens a raw pty and starts answering. paced: the line runs at 9600 bit/s 8N1 both ways,
    // so a request is taken only once all its bytes would have arrived, and replies go out
    // byte by byte at that speed.
    bool Start(bool paced = true);
    // Stops answering and closes the pty. Safe to call more than once.
    void Stop();
    // The slave device the tool opens, e.g. "/dev/pts/5"; empty before Start.
    QString DevicePath() const;
    // False before Start, after Stop and after a hang-up.
    bool IsRunning() const;

    // May be called from any thread at any time, also before Start.
    void SetFaults(const SimFaults& faults);
    SimFaults Faults() const;

    // What a module holds at power-up (the model's start-up configuration).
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
    // The module taken off the cable that stays: from now on it answers nothing, stores nothing,
    // and a reply on its way stops; what arrives is dropped. Any thread, also the loop's (a trace
    // or adjust callback may pull the module in the middle of an exchange).
    void Unplug();
    // A new module on the same cable: it answers again, holding `startup`.
    void Plug(const SimPayload& startup = DefaultPayload());
    bool IsPlugged() const;
    // Ends the exclusive mode a tool set on the port, as the port's last close does on a real line.
    // Our own slave descriptor keeps the pty from ever closing for good; a test that killed the tool
    // holding the port calls this once the tool is gone.
    void EndExclusiveMode();
    // Runs on the stored payload after each write: a module that changes what it was sent.
    void SetAdjust(std::function<void(SimPayload&)> adjust);
    // One line per event (frames in and out, dropped bytes), called on the loop thread.
    void SetTrace(std::function<void(const QString&)> trace);

private:
    friend class CSimLoop;
    // Where the module is between two requests.
    enum class Phase {
        Listen, // reading and scanning the tool's bytes
        Take,   // a request is in, but its last byte is not yet through the line
        Delay,  // answering late on purpose
        Send,   // the reply going out
        Drain,  // hanging up once the tool has read what was sent
        Dead,   // hung up or failed: nothing more happens
    };
    static constexpr std::int64_t kNever = INT64_MAX;

    // Loop thread only, with the loop's lock held.
    std::int64_t Deadline() const;
    std::uint32_t WantedEvents() const;
    void OnMaster(std::uint32_t events, std::int64_t now);
    void Advance(std::int64_t now);
    void ReadInput(std::int64_t now);
    void Listen(std::int64_t now);
    void Consume(std::size_t count); // drops bytes from the front of m_in, in wire time too
    void Handle(std::int64_t now);
    void StartReply(std::int64_t now);
    void SendDue(std::int64_t now);
    void Drain(std::int64_t now);
    void CountOpen(std::uint32_t mask);
    void LoseOpenCount();
    void AfterSend();
    void FlushUnheard();
    void Fail(const char* why);
    bool Unplugged() const;
    void Trace(const QString& line) const;
    bool Tracing() const { return m_tracing.load(std::memory_order_relaxed); }
    void JamLocked(bool on);
    void CloseFds();

    mutable std::mutex m_lock; // guards everything below up to m_running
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
    bool m_unplugged = false;
    CSimLoop* m_loop = nullptr;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_tracing{false};
    std::unique_ptr<CSimLoop> m_ownLoop;
    bool m_attached = false;

    // Set by Start, then the loop thread's alone.
    bool m_paced = true;
    int m_master = -1;
    std::uint64_t m_token = 0;  // the loop's name for this module, in its epoll entries
    int m_watch = -1;           // inotify watch on the device; -1 without one
    std::uint32_t m_events = 0; // what epoll watches on m_master now
    int m_toolOpens = 0;        // -1 when unknown (no inotify): then nothing is thrown away
    Phase m_phase = Phase::Listen;
    std::vector<BYTE> m_in;
    std::int64_t m_lastByteNs = 0;
    std::int64_t m_lineNs = 0; // when m_in's first byte started on the wire, 9600 bit/s
    std::vector<BYTE> m_request;
    std::int64_t m_due = kNever; // Take, Delay, a pause between pieces, Drain: when to go on
    // The reply on its way out.
    std::vector<BYTE> m_out;
    std::size_t m_sent = 0;
    std::size_t m_stopAt = 0;   // bytes to send before the hang-up, or all of them
    std::size_t m_piece = 1;    // bytes per piece
    std::size_t m_pausedAt = 0; // the piece boundary whose pause is over
    int m_pieceGapMs = 0;
    bool m_hangs = false;
    bool m_pausing = false;
    bool m_blocked = false;        // the pty had no room: wait until it has
    std::int64_t m_nextByteNs = 0; // paced: when the next byte is through the line
    std::int64_t m_drainEnd = 0;
};
