// A batch over many simulated modules on one simulator loop: every port gets its own outcome,
// faults on some ports leave the others alone, the silence window runs from the last byte, and a
// cancel ends every wait.
#include "Batch.h"
#include "ExchangeLoop.h"
#include "ExchangeRunner.h"
#include "ModuleSim.h"
#include "Payload.h"

#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

namespace {

struct Case {
    const char* name;
    SimFaults faults;
    Verdict read;   // what a read of this module comes to
    int received; // reply bytes that come; -1: any
};

SimFaults Faults(void (*set)(SimFaults&)) {
    SimFaults f;
    set(f);
    return f;
}

// The windows of every batch here, short, in the designed proportion: a read's silence is shorter
// than a write's.
constexpr qint64 kReadMs = 300;
constexpr qint64 kWriteMs = 600;
BatchStop Short(const Cancel* cancel = nullptr) {
    BatchStop stop;
    stop.cancel = cancel;
    stop.tune = [](PortExchange& x) {
        x.silenceMs = x.mustSend ? kWriteMs : kReadMs;
        x.thenSilenceMs = kReadMs;
    };
    return stop;
}

// Pieces of 10 bytes with pauses of half the read window between them.
const std::vector<Case> kCases{
    {"ok", {}, Verdict::Ok, frame::kReplySize},
    {"silent", Faults([](SimFaults& f) { f.silent = true; }), Verdict::NoReply, 0},
    {"cut", Faults([](SimFaults& f) { f.cutAfter = 20; }), Verdict::ShortReply, 20},
    {"magic", Faults([](SimFaults& f) { f.wrongMagic = true; }), Verdict::BadMagic, frame::kReplySize},
    {"crc", Faults([](SimFaults& f) { f.wrongCrc = true; }), Verdict::BadCrc, frame::kReplySize},
    {"hang-up", Faults([](SimFaults& f) { f.hangupAfter = 10; }), Verdict::ShortReply, 10},
    {"trickle", Faults([](SimFaults& f) {
         f.chunkSize = 10;
         f.chunkPauseMs = kReadMs / 2;
     }),
     Verdict::Ok, frame::kReplySize},
    // 20 bytes, then a pause longer than the read window: the read takes what came.
    {"stalled", Faults([](SimFaults& f) {
         f.chunkSize = 20;
         f.chunkPauseMs = kReadMs * 3 / 2;
     }),
     Verdict::ShortReply, 20},
};

constexpr int kModules = 32;

} // namespace

class TstBatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eachPortItsOwnOutcome();
    void writesCheckedPerPort();
    void writeReadBackOnTheSamePort();
    void cancelEndsEveryWait();
    void portDeadlineEndsItsOwnWait();

private:
    const Case& CaseOf(int i) const { return kCases[static_cast<std::size_t>(i) % kCases.size()]; }
    QStringList Ports() const;

    std::unique_ptr<CSimLoop> m_loop;
    std::vector<std::unique_ptr<CModuleSim>> m_sims;
};

void TstBatch::init() {
    m_loop = std::make_unique<CSimLoop>();
    for (int i = 0; i < kModules; ++i) {
        auto sim = std::make_unique<CModuleSim>(*m_loop);
        sim->SetFaults(CaseOf(i).faults);
        QVERIFY(sim->Start());
        m_sims.push_back(std::move(sim));
    }
}

void TstBatch::cleanup() {
    m_sims.clear();
    m_loop.reset();
}

QStringList TstBatch::Ports() const {
    QStringList ports;
    for (const auto& sim : m_sims)
        ports << sim->DevicePath();
    return ports;
}

void TstBatch::eachPortItsOwnOutcome() {
    // Two ports that do not open sit among the modules.
    QStringList ports = Ports();
    ports.insert(5, QStringLiteral("/dev/null"));
    ports.insert(17, QStringLiteral("/dev/tolvar-no-such-port"));
    QStringList reported;
    const QList<PortOutcome> outcomes =
        ReadPorts(ports, Short(), [&](const PortOutcome& o) { reported << o.port; });

    QCOMPARE(outcomes.size(), ports.size());
    QCOMPARE(reported.size(), ports.size());
    QCOMPARE(QSet<QString>(reported.begin(), reported.end()).size(), ports.size());
    QCOMPARE(outcomes[5].cause, Verdict::OpenFailed);
    QCOMPARE(outcomes[5].why.error, OpenError::NotSerialPort);
    QCOMPARE(outcomes[17].cause, Verdict::OpenFailed);
    QCOMPARE(outcomes[17].why.error, OpenError::NoDevice);
    int module = 0;
    for (const PortOutcome& o : outcomes) {
        if (o.cause == Verdict::OpenFailed && !o.port.startsWith(QLatin1String("/dev/pts/")))
            continue;
        const Case& c = CaseOf(module);
        const QString where = QStringLiteral("%1 (%2)").arg(o.port, QLatin1String(c.name));
        QCOMPARE(o.port, m_sims[static_cast<std::size_t>(module)]->DevicePath());
        QVERIFY2(o.cause == c.read, qPrintable(where + QStringLiteral(": ") + CauseText(o)));
        QVERIFY2(o.sent, qPrintable(where));
        QVERIFY2(o.received == c.received, qPrintable(where + QStringLiteral(": %1 bytes").arg(o.received)));
        QCOMPARE(o.module.has_value(), c.read == Verdict::Ok);
        if (o.module)
            QVERIFY(o.module->ToPayload() ==
                    ModuleConfig::FromPayload(CModuleSim::DefaultPayload()).ToPayload());
        ++module;
    }
    QCOMPARE(module, kModules);
}

void TstBatch::writesCheckedPerPort() {
    // Every third module keeps a value of its own; every fifth is silent; every seventh answers
    // with a pause longer than a read may wait but within the write window.
    const ModuleConfig config;
    for (int i = 0; i < kModules; ++i) {
        CModuleSim& sim = *m_sims[static_cast<std::size_t>(i)];
        SimFaults f;
        f.silent = i % 5 == 4;
        if (i % 7 == 6) {
            f.chunkSize = 20;
            f.chunkPauseMs = (kReadMs + kWriteMs) / 2;
        }
        sim.SetFaults(f);
        if (i % 3 == 2)
            sim.SetAdjust([](SimPayload& p) { p[payload::Index(payload::kBaudIndex)] = 0; });
    }
    const QList<PortOutcome> outcomes = WritePorts(Ports(), config, Short());
    QCOMPARE(outcomes.size(), kModules);
    for (int i = 0; i < kModules; ++i) {
        const PortOutcome& o = outcomes[i];
        const Verdict expected = i % 5 == 4 ? Verdict::NoReply : i % 3 == 2 ? Verdict::Mismatch : Verdict::Ok;
        QVERIFY2(o.cause == expected, qPrintable(QStringLiteral("module %1: ").arg(i) + CauseText(o)));
        QCOMPARE(m_sims[static_cast<std::size_t>(i)]->Writes(), 1);
    }
}

void TstBatch::writeReadBackOnTheSamePort() {
    // What each module does: its faults from the write's reply on come from `after`, set as the
    // write is taken, so that the write is answered well and the read back is not.
    struct ReadBackCase {
        const char* name;
        SimFaults write;
        std::optional<SimFaults> after;
        bool keepsOwnBaud;
        Verdict written;
        std::optional<Verdict> readBack; // nullopt: not read back
    };
    const std::vector<ReadBackCase> cases{
        {"ok", {}, std::nullopt, false, Verdict::Ok, Verdict::Ok},
        {"silent", Faults([](SimFaults& f) { f.silent = true; }), std::nullopt, false, Verdict::NoReply,
         std::nullopt},
        {"keeps its baud", {}, std::nullopt, true, Verdict::Mismatch, Verdict::Ok},
        {"bad read-back",
         {},
         Faults([](SimFaults& f) { f.wrongCrc = true; }),
         false,
         Verdict::Ok,
         Verdict::BadCrc},
        {"silent read-back",
         {},
         Faults([](SimFaults& f) { f.silent = true; }),
         false,
         Verdict::Ok,
         Verdict::NoReply},
        {"bad write reply", Faults([](SimFaults& f) { f.wrongMagic = true; }), std::nullopt, false,
         Verdict::BadMagic, std::nullopt},
    };
    const auto caseOf = [&cases](int i) -> const ReadBackCase& {
        return cases[static_cast<std::size_t>(i) % cases.size()];
    };
    for (int i = 0; i < kModules; ++i) {
        CModuleSim& sim = *m_sims[static_cast<std::size_t>(i)];
        const ReadBackCase& c = caseOf(i);
        sim.SetFaults(c.write);
        const std::optional<SimFaults> after = c.after;
        const bool keep = c.keepsOwnBaud;
        sim.SetAdjust([&sim, after, keep](SimPayload& p) {
            if (keep)
                p[payload::Index(payload::kBaudIndex)] = 0;
            if (after)
                sim.SetFaults(*after);
        });
    }
    const ModuleConfig config;
    const QList<PortOutcome> outcomes = WriteAndReadBackPorts(Ports(), config, Short());
    QCOMPARE(outcomes.size(), kModules);
    for (int i = 0; i < kModules; ++i) {
        const PortOutcome& o = outcomes[i];
        const ReadBackCase& c = caseOf(i);
        const QString where = QStringLiteral("module %1 (%2): ").arg(i).arg(QLatin1String(c.name));
        QVERIFY2(o.cause == c.written, qPrintable(where + CauseText(o)));
        QCOMPARE(o.readBack != nullptr, c.readBack.has_value());
        const CModuleSim& sim = *m_sims[static_cast<std::size_t>(i)];
        QCOMPARE(sim.Writes(), 1);
        QCOMPARE(sim.ReadRequests(), c.readBack ? 1 : 0);
        if (!c.readBack)
            continue;
        QVERIFY2(o.readBack->cause == *c.readBack, qPrintable(where + CauseText(*o.readBack)));
        QVERIFY(o.readBack->sent);
        QCOMPARE(o.readBack->module.has_value(), *c.readBack == Verdict::Ok);
        if (o.readBack->module) // what the module holds, its own baud included
            QCOMPARE(o.readBack->module->ToPayload() == config.ToPayload(), !c.keepsOwnBaud);
    }
}

void TstBatch::cancelEndsEveryWait() {
    // All but one module are silent; the cancel comes as the one that answers is done, long
    // before the silent ones' window would end.
    for (int i = 1; i < kModules; ++i)
        m_sims[static_cast<std::size_t>(i)]->SetFaults(Faults([](SimFaults& f) { f.silent = true; }));
    m_sims[0]->SetFaults({});
    const Cancel cancel;
    const QList<PortOutcome> outcomes = ReadPorts(Ports(), &cancel, [&](const PortOutcome& o) {
        if (o.cause == Verdict::Ok)
            cancel.Raise();
    });
    QCOMPARE(outcomes[0].cause, Verdict::Ok);
    for (int i = 1; i < kModules; ++i) {
        QVERIFY2(outcomes[i].cause == Verdict::Cancelled, qPrintable(CauseText(outcomes[i])));
        QVERIFY(outcomes[i].sent);
    }
}

void TstBatch::portDeadlineEndsItsOwnWait() {
    // A port's own deadline ends its wait alone; a silent neighbour runs its (shortened) window.
    m_sims[1]->SetFaults(Faults([](SimFaults& f) { f.silent = true; }));
    m_sims[2]->SetFaults(Faults([](SimFaults& f) { f.silent = true; }));
    QList<PortExchange> jobs;
    for (int i = 0; i < 3; ++i)
        jobs << PortExchange::Read(m_sims[static_cast<std::size_t>(i)]->DevicePath());
    jobs[1].deadlineMs = 200;
    jobs[2].silenceMs = 400;
    const QList<PortResult> outcomes = RunExchangesOnWorkers(jobs);
    QCOMPARE(outcomes[0].first.cause, Cause::Ok);
    QCOMPARE(outcomes[1].first.cause, Cause::TooSlow);
    QVERIFY(outcomes[1].first.sent);
    QCOMPARE(outcomes[2].first.cause, Cause::NoReply);
    for (const PortResult& r : outcomes)
        QVERIFY(!r.then);
}

QTEST_GUILESS_MAIN(TstBatch)
#include "tst_batch.moc"
