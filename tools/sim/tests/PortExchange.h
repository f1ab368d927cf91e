// One exchange as the tool runs it, for tests that talk to the simulated module.
#pragma once

#include "ExchangeLoop.h"
#include "Frame.h"
#include "SerialCom.h"
#include "SimProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

#include <poll.h>

struct PortReply {
    bool opened = false;
    int sent = 0;  // bytes the port let out: all or none
    int count = 0; // reply bytes received
    ConfigFrame bytes{};
    qint64 ms = 0;    // time from the open to the end of the exchange
    double cpuMs = 0; // CPU time of this thread in the exchange
};

inline bool OpenPort(CSerialCom& com, const QString& path) {
    com.m_strPort = path;
    com.m_line = kLine9600_8N1;
    return com.Open();
}

inline double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Open, send, collect the reply, close: one port on the tool's exchange engine. A read request
// that did not go out in full is still waited for; a write frame must go out.
inline PortReply Exchange(const QString& path, const BYTE* request, int size, int seconds, bool mustSend) {
    PortExchange job;
    job.port = path;
    job.frame = QByteArray(reinterpret_cast<const char*>(request), size);
    job.silenceMs = seconds * 1000;
    job.mustSend = mustSend;
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuMs();
    const Outcome out = RunExchanges({job}).value(0).first;
    PortReply r;
    r.cpuMs = ThreadCpuMs() - cpu;
    r.ms = timer.elapsed();
    r.opened = out.cause != Cause::OpenFailed;
    r.sent = out.sent ? size : 0;
    r.count = out.received;
    r.bytes = out.reply;
    return r;
}

// Collects what arrives on an open port, up to a reply, until `ms` pass without a byte: a client
// for tests that send something else than a whole frame first.
inline int CollectReply(CSerialCom& com, int ms, BYTE* buffer) {
    int got = 0;
    while (got < frame::kReplySize) {
        pollfd p{com.Descriptor(), POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            break;
        const int n = com.ReadNow(buffer + got, frame::kReplySize - got);
        if (n < 0)
            break;
        got += n;
    }
    return got;
}

inline PortReply ReadExchange(const QString& path, int seconds = 3) {
    return Exchange(path, ReadRequest.data(), frame::kRequestSize, seconds, false);
}

// A write frame carrying `payload`, checksum in place.
inline ConfigFrame FrameToWrite(const SimPayload& payload) {
    ConfigFrame f{};
    WriteHead(f.data(), frame::kOpWrite);
    std::copy(payload.begin(), payload.end(), f.begin() + frame::kPayloadFirst);
    PlaceCrc(f.data(), frame::kWriteCrcLow);
    return f;
}

inline PortReply WriteExchange(const QString& path, const SimPayload& payload, int seconds = 5) {
    const ConfigFrame f = FrameToWrite(payload);
    return Exchange(path, f.data(), frame::kWriteSize, seconds, true);
}

inline bool IsGoodReply(const PortReply& r) {
    return r.count == frame::kReplySize && MatchMagic(r.bytes.data()) &&
           CrcMatches(r.bytes.data(), frame::kReplyCrcLow);
}

inline QByteArray Bytes(const BYTE* data, int count) {
    return QByteArray(reinterpret_cast<const char*>(data), count);
}

inline QByteArray PayloadBytes(const ConfigFrame& f) {
    return Bytes(f.data() + frame::kPayloadFirst, frame::kPayloadSize);
}

template <std::size_t N> QByteArray Bytes(const std::array<BYTE, N>& a) {
    return Bytes(a.data(), static_cast<int>(N));
}
