// One exchange as the tool runs it, for tests that talk to the simulated module.
#pragma once

#include "Frame.h"
#include "SerialCom.h"
#include "SimProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

struct PortReply {
    bool opened = false;
    int sent = 0;  // bytes the port let out
    int count = 0; // reply bytes received
    ConfigFrame bytes{};
    qint64 ms = 0;    // time from sending the request to the end of ReadReply
    double cpuMs = 0; // CPU time of this thread in ReadReply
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

// Open, send, collect the reply, close.
inline PortReply Exchange(const QString& path, const BYTE* request, int size, int seconds) {
    PortReply r;
    CSerialCom com;
    r.opened = OpenPort(com, path);
    if (!r.opened)
        return r;
    // From before the request goes out: a thread held up between the write and a later start
    // would see less than the line's time.
    QElapsedTimer timer;
    timer.start();
    r.sent = com.Write(request, size);
    const double cpu = ThreadCpuMs();
    r.count = com.ReadReply(seconds, r.bytes.data());
    r.cpuMs = ThreadCpuMs() - cpu;
    r.ms = timer.elapsed();
    com.Close();
    return r;
}

inline PortReply ReadExchange(const QString& path, int seconds = 3) {
    return Exchange(path, ReadRequest.data(), frame::kRequestSize, seconds);
}

// A write frame carrying `payload`, checksum in place.
inline ConfigFrame FrameToWrite(const SimPayload& payload) {
    ConfigFrame f{};
    WriteHead(f.data(), frame::kOpWrite);
    std::copy(payload.begin(), payload.end(), f.begin() + frame::kPayloadFirst);
    PlaceCrc(f.data(), frame::kWriteCrcLow);
    return f;
}

inline PortReply WriteExchange(const QString& path, const SimPayload& payload) {
    const ConfigFrame f = FrameToWrite(payload);
    return Exchange(path, f.data(), frame::kWriteSize, 5);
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
