// A stand-in for the converter module on a pseudo-terminal, for tests and bench runs.
#pragma once

#include "SimLoop.h"
#include "SimProtocol.h"
#include "SimShared.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class CSimMachine;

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
    // The module does so itself when the last descriptor on the port closes, whoever held it; this
    // is for a caller that must not wait for the close to be seen.
    void EndExclusiveMode();
    // Runs on the stored payload after each write: a module that changes what it was sent.
    void SetAdjust(std::function<void(SimPayload&)> adjust);
    // One line per event (frames in and out, dropped bytes), called on the loop thread.
    void SetTrace(std::function<void(const QString&)> trace);
    // Called on the loop thread once the module has hung up (IsRunning() is false by then).
    void SetOnHangUp(std::function<void()> told);

private:
    void JamLocked(bool on);
    void CloseFds();

    SimShared m_shared;
    CSimLoop* m_loop = nullptr; // guarded by m_shared.lock
    std::unique_ptr<CSimLoop> m_ownLoop;
    std::unique_ptr<CSimMachine> m_machine; // from Start to Stop
    bool m_attached = false;
    int m_master = -1; // the pty's master until the machine takes it
};
