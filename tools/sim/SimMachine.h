// The module's side of the line as the loop runs it: taking requests in at 9600 bit/s, answering
// them with the faults asked for, and hanging up.
#pragma once

#include "SimLoop.h"
#include "SimShared.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One module between two calls of its loop. It owns the pty's master; the rest of its state is
// shared with the caller through SimShared.
class CSimMachine final : public ISimServed {
public:
    // paced: the line runs at 9600 bit/s 8N1 both ways, so a request is taken only once all its
    // bytes would have arrived, and replies go out byte by byte at that speed.
    CSimMachine(SimShared& shared, int master, bool paced);
    ~CSimMachine();
    CSimMachine(const CSimMachine&) = delete;
    CSimMachine& operator=(const CSimMachine&) = delete;

    std::int64_t Deadline() const override;
    std::uint32_t WantedEvents() const override;
    bool WantsReads() const override;
    void OnMaster(std::uint32_t events, std::int64_t now) override;
    void Advance(std::int64_t now) override;
    void OnDevice(std::uint32_t mask) override;
    void LoseOpenCount() override;
    void AfterRound() override;
    void Fail(const char* why) override;
    bool Dead() const override;
    void Unhooked() override;

private:
    // Where the module is between two requests.
    enum class Phase {
        Listen, // reading and scanning the tool's bytes
        Take,   // a request is in, but its last byte is not yet through the line
        Delay,  // answering late on purpose
        Send,   // the reply going out
        Drain,  // hanging up once the tool has read what was sent
        Dead,   // hung up or failed: nothing more happens
    };

    void ReadInput(std::int64_t now);
    void Listen(std::int64_t now);
    void Consume(std::size_t count); // drops bytes from the front of m_in, in wire time too
    void Handle(std::int64_t now);
    void StartReply(std::int64_t now);
    void SendDue(std::int64_t now);
    void Drain(std::int64_t now);
    void FlushUnheard();
    bool EndOrphanedHold(); // true when it ended one
    bool SlaveHasInput() const;
    void Trace(const QString& line) const { m_shared.Trace(line); }
    bool Tracing() const { return m_shared.Tracing(); }

    SimShared& m_shared;
    const bool m_paced;
    int m_master;
    int m_toolOpens = 0; // -1 when unknown (no inotify): then nothing is thrown away
    bool m_sentSinceRound = false;
    bool m_hangUpNow = false; // dead after a hang-up: let go of the pty once out of the loop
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
