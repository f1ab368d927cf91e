// The exchange engine's contract, one table over short windows, played twice: by a scripted peer on
// a socketpair, and by the simulated module on a pseudo-terminal. Both must come to the same outcome.
#include "ExchangeLoop.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "ScriptedPort.h"
#include "SerialCom.h"
#include "SimProtocol.h"

#include <QElapsedTimer>
#include <QtTest>

#include <optional>

namespace {

// What the module does with one frame.
struct Module {
    enum Kind { Answers, Silent, Trickles, Cuts, HangsUp } kind = Answers;
    int bytes = 0;   // Trickles: piece size; Cuts, HangsUp: bytes sent first
    int pauseMs = 0; // Trickles: between pieces
};

// Where the run's cancel comes.
enum class CancelAt { Never, BeforeRun, InOpen, OnRequest, OnFollowUp };

// The defaults describe one plain read answered in full, so a row in the table names just what
// differs from that.
struct Case {
    const char* name;
    bool writeThenRead = false;
    Module module = {};
    qint64 silenceMs = 150;
    qint64 deadlineMs = 0;
    CancelAt cancel = CancelAt::Never;
    bool refuseOpen = false;
    Cause first = Cause::Ok;
    // Rows with false are also checked at the peer, which must have seen no frame.
    bool sent = true;
    // A range, because the number of pieces that arrive before a deadline or a cancel depends on
    // timing.
    int minReceived = 43, maxReceived = 43;
    // Empty means that no follow-up result may exist, not merely that the follow-up went
    // unchecked.
    std::optional<Cause> then = std::nullopt;
    qint64 atLeastMs = 0; // the outcome took at least this long...
    qint64 belowMs = 0;   // ...and less than this (0: not timed)
};

// The list is built once and lives until exit, so contract() can keep a reference to one of its
// rows.
const QList<Case>& Cases() {
    using M = Module;
    using C = CancelAt;
    // Times follow from the pieces. 43 bytes in pieces of 8 make six pieces with five pauses: at
    // 50 ms that is 250 ms, longer than the 150 ms window though no single gap is. In the row
    // about separate deadlines, 20 + 5 * 40 = 220 ms per exchange stays under the 400 ms deadline,
    // while both together, about 440 ms, pass it. A deadline shared by the two would fail that
    // row.
    static const QList<Case> cases = {
        {.name = "answer"},
        {.name = "silence ends the wait after its window", .module = {M::Silent}, .first = Cause::NoReply,
         .minReceived = 0, .maxReceived = 0, .atLeastMs = 150, .belowMs = 2500},
        {.name = "a trickle longer than the window, no gap as long", .module = {M::Trickles, 8, 50},
         .atLeastMs = 200},
        {.name = "a gap longer than the window", .module = {M::Trickles, 8, 300}, .first = Cause::ShortReply,
         .minReceived = 8, .maxReceived = 8},
        {.name = "a cut reply", .module = {M::Cuts, 20}, .first = Cause::ShortReply, .minReceived = 20,
         .maxReceived = 20},
        {.name = "a hang-up ends the wait at once", .module = {M::HangsUp, 10}, .silenceMs = 5000,
         .first = Cause::ShortReply, .minReceived = 10, .maxReceived = 10, .belowMs = 2500},
        {.name = "the deadline cuts a trickle", .module = {M::Trickles, 8, 100}, .silenceMs = 5000,
         .deadlineMs = 150, .first = Cause::TooSlow, .minReceived = 8, .maxReceived = 42, .atLeastMs = 150,
         .belowMs = 2500},
        {.name = "the deadline comes before the silence ends", .module = {M::Silent}, .silenceMs = 5000,
         .deadlineMs = 150, .first = Cause::TooSlow, .minReceived = 0, .maxReceived = 0, .atLeastMs = 150,
         .belowMs = 2500},
        {.name = "a deadline that is not reached", .deadlineMs = 2000},
        {.name = "refused open", .refuseOpen = true, .first = Cause::OpenFailed, .sent = false,
         .minReceived = 0, .maxReceived = 0},
        {.name = "cancel before the run", .cancel = C::BeforeRun, .first = Cause::Cancelled, .sent = false,
         .minReceived = 0, .maxReceived = 0},
        {.name = "cancel in the open", .cancel = C::InOpen, .first = Cause::Cancelled, .sent = false,
         .minReceived = 0, .maxReceived = 0},
        {.name = "cancel while the module is silent", .module = {M::Silent}, .silenceMs = 5000,
         .cancel = C::OnRequest, .first = Cause::Cancelled, .minReceived = 0, .maxReceived = 0, .belowMs = 2500},
        {.name = "cancel mid-reply", .module = {M::Trickles, 8, 200}, .silenceMs = 5000, .cancel = C::OnRequest,
         .first = Cause::Cancelled, .minReceived = 0, .maxReceived = 42, .belowMs = 2500},
        {.name = "write then read", .writeThenRead = true, .then = Cause::Ok},
        {.name = "each exchange has its own deadline", .writeThenRead = true, .module = {M::Trickles, 8, 40},
         .deadlineMs = 400, .then = Cause::Ok, .atLeastMs = 400},
        {.name = "cancel in the follow-up", .writeThenRead = true, .silenceMs = 5000, .cancel = C::OnFollowUp,
         .then = Cause::Cancelled, .belowMs = 2500},
        {.name = "no follow-up after a bad first reply", .writeThenRead = true, .module = {M::Cuts, 20},
         .first = Cause::ShortReply, .minReceived = 20, .maxReceived = 20},
    };
    return cases;
}

// The bytes are copied, which matters because the callers pass a temporary vector that is gone
// after the call.
QByteArray Bytes(const std::vector<BYTE>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// The scripted module's answer to one frame of `op`; it starts a little after the request, as on a
// line that runs at the module's rate.
constexpr int kAnswerMs = 20;
// Turns one Module into the scripted peer's timed steps; FaultsOf() does the same for the
// simulator. The two must stay in step, or the rows would no longer compare like with like.
QList<scripted::Step> Steps(const Module& m, BYTE op) {
    const QByteArray reply = Bytes(BuildSimReply(op, SimDefaultPayload(), {}));
    switch (m.kind) {
    case Module::Answers:
        return {{kAnswerMs, reply}};
    case Module::Silent:
        // With no steps the peer takes the request and sends nothing back.
        return {};
    case Module::Trickles:
        // The script wants a count of pieces, not their size, so the division rounds up: (43 + 8 -
        // 1) / 8 = 6.
        return scripted::Trickle(reply, static_cast<int>((reply.size() + m.bytes - 1) / m.bytes), kAnswerMs,
                                 m.pauseMs);
    case Module::Cuts:
        return {{kAnswerMs, reply.left(m.bytes)}};
    case Module::HangsUp:
        // The hang-up is a step of its own, 50 ms after the bytes, so that the bytes are on the
        // line before it drops.
        return {{kAnswerMs, reply.left(m.bytes)}, {kAnswerMs + 50, {}, true}};
    }
    return {};
}

// A default SimFaults stands for a module that answers normally, so each kind sets just the fields
// that concern it.
SimFaults FaultsOf(const Module& m) {
    SimFaults f;
    switch (m.kind) {
    case Module::Answers:
        break;
    case Module::Silent:
        f.silent = true;
        break;
    case Module::Trickles:
        f.chunkSize = m.bytes;
        f.chunkPauseMs = m.pauseMs;
        break;
    case Module::Cuts:
        f.cutAfter = m.bytes;
        break;
    case Module::HangsUp:
        f.hangupAfter = m.bytes;
        break;
    }
    return f;
}

// Raises `cancel` as the port is opened, then opens it.
class RaisingOpen : public ITransport {
public:
    // Takes ownership of the inner transport but only refers to the cancel, which must outlive
    // this object.
    RaisingOpen(std::unique_ptr<ITransport> inner, const Cancel& cancel) : m_inner(std::move(inner)), m_cancel(cancel) {}
    bool Open() override {
        // Raised before the inner open, which may still succeed: the run has to notice the cancel
        // afterwards and send nothing.
        m_cancel.Raise();
        return m_inner->Open();
    }
    int Descriptor() const override { return m_inner->Descriptor(); }
    int ReadNow(BYTE* b, int n) override { return m_inner->ReadNow(b, n); }
    int WriteNow(const BYTE* d, int n) override { return m_inner->WriteNow(d, n); }
    void DiscardInput() override { m_inner->DiscardInput(); }
    bool Close() override { return m_inner->Close(); }
    const OpenFailure& LastOpenError() const override { return m_inner->LastOpenError(); }

private:
    std::unique_ptr<ITransport> m_inner;
    const Cancel& m_cancel;
};

} // namespace

class TstEngine : public QObject {
    Q_OBJECT
private slots:
    void contract_data();
    void contract();
    void keptPortStaysOpen();
};

// Only the row's index travels as test data; contract() looks the case up again, so Case needs no
// registration as a Qt meta type.
void TstEngine::contract_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("onPty");
    for (int i = 0; i < Cases().size(); ++i) {
        QTest::addRow("scripted: %s", Cases()[i].name) << i << false;
        QTest::addRow("pty: %s", Cases()[i].name) << i << true;
    }
}

// Sets up one of the two peers, runs a single job against it, and then checks the outcome with the
// same comparisons for both.
void TstEngine::contract() {
    QFETCH(int, row);
    QFETCH(bool, onPty);
    const Case& c = Cases()[row];
    const WriteFrame written = ModuleConfig{}.EncodeWriteFrame();
    const QString name = QStringLiteral("/dev/ttyTEST0");

    // Declared before the simulator and the scripts, and so destroyed after them: both can hold a
    // reference or pointer to it.
    Cancel cancel;
    std::unique_ptr<CModuleSim> sim;
    scripted::Ports scripts;
    QString port = name;
    TransportFactory factory;
    if (onPty) {
        sim = std::make_unique<CModuleSim>();
        // Set before Start, so that the very first frame meets the fault.
        sim->SetFaults(FaultsOf(c.module));
        QVERIFY(sim->Start());
        port = c.refuseOpen ? QStringLiteral("/dev/tolvar-test-no-such-port") : sim->DevicePath();
        // Raised right on the loop thread as the request (or the follow-up) comes in.
        const bool followUp = c.cancel == CancelAt::OnFollowUp;
        if (c.cancel == CancelAt::OnRequest || followUp) {
            sim->SetTrace([&cancel, followUp](const QString& line) {
                // For the follow-up the prefix has to be the longer one: the first frame of such a
                // run is the write, and a bare "<- " would raise the cancel there already.
                if (line.startsWith(QLatin1String(followUp ? "<- read request" : "<- ")))
                    cancel.Raise();
            });
        }
        factory = MakeSerialTransport;
    } else {
        scripted::Script script;
        if (c.refuseOpen)
            script.refuse = OpenError::NoDevice;
        const BYTE op = c.writeThenRead ? frame::kOpWrite : frame::kOpRead;
        scripted::Round first{c.writeThenRead ? frame::kWriteSize : frame::kRequestSize, Steps(c.module, op)};
        // A step with no delay and no bytes that only raises the cancel. It goes in front of the
        // answer, so the cancel comes once the request is in and before the reply starts.
        if (c.cancel == CancelAt::OnRequest)
            first.steps.prepend({0, {}, false, &cancel});
        script.rounds << first;
        if (c.writeThenRead) {
            scripted::Round then{frame::kRequestSize, Steps(c.module, frame::kOpRead)};
            // Same step as above, but in the second round, so the write has been answered by then.
            if (c.cancel == CancelAt::OnFollowUp)
                then.steps.prepend({0, {}, false, &cancel});
            script.rounds << then;
        }
        scripts.Set(name, script);
        factory = scripts.Factory();
    }

    PortExchange job = c.writeThenRead ? PortExchange::WriteThenRead(port, written) : PortExchange::Read(port);
    job.silenceMs = c.silenceMs;
    // The follow-up has a silence window of its own, which would otherwise not be the row's.
    if (c.writeThenRead)
        job.thenSilenceMs = c.silenceMs;
    job.deadlineMs = c.deadlineMs;
    EngineOptions options;
    options.cancel = &cancel;
    options.transports = factory;
    // Wraps whichever factory was chosen above. The lambda refers to local variables, which is
    // fine because the run ends before they do.
    if (c.cancel == CancelAt::InOpen) {
        options.transports = [&](const QString& p, const LineSettings& line, const Cancel* k) {
            return std::unique_ptr<ITransport>(new RaisingOpen(factory(p, line, k), cancel));
        };
    }
    if (c.cancel == CancelAt::BeforeRun)
        cancel.Raise();

    QElapsedTimer timer;
    timer.start();
    // With an empty list value(0) gives a default result instead of reading past the end.
    const PortResult result = RunExchanges({job}, options).value(0);
    const qint64 ms = timer.elapsed();

    const Outcome& out = result.first;
    QCOMPARE(out.cause, c.first);
    QCOMPARE(out.sent, c.sent);
    QVERIFY2(out.received >= c.minReceived && out.received <= c.maxReceived, qPrintable(QString::number(out.received)));
    if (c.first == Cause::OpenFailed)
        QCOMPARE(out.why.error, OpenError::NoDevice);
    // Presence is compared first; a mismatch returns here, so the dereference below is reached
    // only when there is a value.
    QCOMPARE(result.then.has_value(), c.then.has_value());
    if (c.then)
        QCOMPARE(result.then->cause, *c.then);
    QVERIFY2(ms >= c.atLeastMs, qPrintable(QString::number(ms)));
    if (c.belowMs > 0)
        QVERIFY2(ms < c.belowMs, qPrintable(QString::number(ms)));
    // Nothing goes out once the cancel came before the frame.
    if (!c.sent && !onPty && scripts.Of(name) != nullptr)
        QCOMPARE(scripts.Of(name)->Received().size(), 0);
    // On the pseudo-terminal the simulator's own count takes the place of the script's record.
    if (!c.sent && onPty && sim)
        QCOMPARE(sim->ReadRequests(), 0);
}

// A port handed over open is run on as it is: not opened again, not closed, and a stray byte left
// after one reply is not taken for the start of the next.
void TstEngine::keptPortStaysOpen() {
    const QByteArray reply = Bytes(BuildSimReply(frame::kOpRead, SimDefaultPayload(), {}));
    scripted::Script script;
    // The first reply carries one byte too many in the same step, so it is waiting on the line
    // when the second run begins.
    script.rounds << scripted::Round{frame::kRequestSize, {{kAnswerMs, reply + '\x55'}}}
                  << scripted::Round{frame::kRequestSize, {{kAnswerMs, reply}}};
    // The test opens the port itself, and that is the one open counted at the end.
    scripted::Port port(script);
    QVERIFY(port.Open());
    PortExchange job = PortExchange::Read(QStringLiteral("kept"));
    job.silenceMs = 150;
    // A plain pointer: the port stays the test's own and must outlive both runs.
    job.transport = &port;
    // Two separate runs, not two jobs in one, so the port has to survive the end of a run. A
    // descriptor that is still valid shows that it was not closed.
    for (int i = 0; i < 2; ++i) {
        const Outcome out = RunExchanges({job}).value(0).first;
        QCOMPARE(out.cause, Cause::Ok);
        QVERIFY(port.Descriptor() >= 0);
    }
    QCOMPARE(port.Opens(), 1);
    QCOMPARE(port.Requests(), 2);
}

QTEST_GUILESS_MAIN(TstEngine)
#include "tst_engine.moc"
