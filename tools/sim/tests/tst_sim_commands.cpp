// What tolvar-sim takes: every form of its options and of its commands on standard input, valid or
// not, and what each one makes of it.
#include "ModuleSim.h"
#include "SimCommands.h"

#include <QtTest>

namespace {

// The options that differ from a plain run, as a user would write them.
QString Describe(const SimArguments& a) {
    // Everything but Run returns from inside the switch, so the option list below is built only
    // for arguments that were accepted.
    switch (a.kind) {
    case SimArguments::Help:
        // The help text is not compared in full. It has to mention one option and one standard
        // input command; if either is gone the result is "bad help", which does not start with
        // "help" and so fails both help rows.
        return a.text.contains(u"--hangup-after") && a.text.contains(u"config N HEX")
                   ? QStringLiteral("help")
                   : QStringLiteral("bad help");
    case SimArguments::Version:
        return QStringLiteral("version");
    case SimArguments::Refused:
        // The hint mark comes last because forms() compares only the start: a row whose expected
        // text stops before " (hint)" passes with or without one, while a row that includes it
        // requires it.
        return QStringLiteral("refused: ") + a.text + (a.hint ? QStringLiteral(" (hint)") : QString());
    case SimArguments::Run:
        break;
    }
    const SimOptions& o = a.options;
    const SimFaults& f = o.faults;
    QStringList words;
    // `plain` repeats the value expected when the option is not given. If a default changes in the
    // parser, the "plain run" row fails, since its description is no longer empty.
    const auto number = [&words](const char* name, int value, int plain) {
        if (value != plain)
            words << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value);
    };
    const auto flag = [&words](const char* name, bool on) {
        if (on)
            words << QLatin1String(name);
    };
    // The order of these calls fixes the order of the words, whatever the order on the command
    // line, so expected strings must follow it.
    number("count", o.modules, 1);
    flag("no-pacing", !o.paced);
    flag("silent", f.silent);
    flag("wrong-magic", f.wrongMagic);
    flag("wrong-crc", f.wrongCrc);
    flag("swap-crc", f.swapCrc);
    flag("jam", f.jamInput);
    // Here -1 stands for "not given", because 0 is a value of its own: `--hangup-after 0` has to
    // show up as "hangup-after=0".
    number("cut-after", f.cutAfter, -1);
    number("extra", f.extraBytes, 0);
    number("hangup-after", f.hangupAfter, -1);
    // The size alone decides whether chunks are shown; the pause is printed even when it is 0, as
    // in "chunks=4/0".
    if (f.chunkSize != 0)
        words << QStringLiteral("chunks=%1/%2").arg(f.chunkSize).arg(f.chunkPauseMs);
    if (!o.link.isEmpty())
        words << QStringLiteral("link=") + o.link;
    flag("verbose", o.verbose);
    flag("until-stdin-closes", o.untilStdinCloses);
    return words.join(u' ');
}

// Commands count modules from 1 and `index` from 0: "unplug 2" is parsed to index 1 and described
// as "unplug 2" again.
QString Describe(const SimCommand& c) {
    const QString n = QString::number(c.index + 1);
    switch (c.verb) {
    case SimCommand::None:
        return {};
    case SimCommand::Unplug:
        return QStringLiteral("unplug ") + n;
    case SimCommand::Plug:
        return QStringLiteral("plug ") + n;
    case SimCommand::Config:
        return QStringLiteral("config ") + n + u' ' +
               QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(c.payload.data()),
                                              static_cast<qsizetype>(c.payload.size()))
                                       .toHex(' '));
    case SimCommand::Refused:
        break;
    }
    return QStringLiteral("refused: ") + c.refusal;
}

} // namespace

class TstSimCommands : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the two by name and runs forms() once for each row that forms_data() adds.
    void forms_data();
    void forms();
};

// "args": `input` is the command line after the program's name; "line": input's one element is a
// line of standard input to a simulator of `modules` modules. `expected` starts what is made of it.
void TstSimCommands::forms_data() {
    // Column names and types must match the QFETCH lines in forms(), or the fetch fails at run
    // time.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<int>("modules");
    QTest::addColumn<QString>("expected");
    // The 1 only fills the `modules` column, which forms() does not use for this kind.
    const auto args = [](const char* row, const QStringList& input, const QString& expected) {
        QTest::newRow(row) << QStringLiteral("args") << input << 1 << expected;
    };
    const auto line = [](const char* row, const char* text, int modules, const QString& expected) {
        QTest::newRow(row) << QStringLiteral("line") << QStringList{QString::fromLatin1(text)} << modules
                           << expected;
    };
    args("plain run", {}, QString());
    args("help", {QStringLiteral("--help")}, QStringLiteral("help"));
    args("-h", {QStringLiteral("-h")}, QStringLiteral("help"));
    args("-V", {QStringLiteral("-V")}, QStringLiteral("version"));
    args("every flag",
         {QStringLiteral("--no-pacing"), QStringLiteral("--silent"), QStringLiteral("--wrong-magic"),
          QStringLiteral("--wrong-crc"), QStringLiteral("--swap-crc"), QStringLiteral("--jam"),
          QStringLiteral("--verbose"), QStringLiteral("--until-stdin-closes")},
         QStringLiteral("no-pacing silent wrong-magic wrong-crc swap-crc jam verbose until-stdin-closes"));
    // Both ways of giving a value are covered, "--name=value" and "--name value".
    args("numbers",
         {QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--cut-after=20"),
          QStringLiteral("--extra"), QStringLiteral("5"), QStringLiteral("--hangup-after"),
          QStringLiteral("0")},
         QStringLiteral("count=3 cut-after=20 extra=5 hangup-after=0"));
    args("chunks with spaces", {QStringLiteral("--chunks"), QStringLiteral(" 4 , 0")},
         QStringLiteral("chunks=4/0"));
    args("link", {QStringLiteral("--link"), QStringLiteral("/tmp/ttyModule")},
         QStringLiteral("link=/tmp/ttyModule"));
    args("unknown option", {QStringLiteral("--bogus")},
         QStringLiteral("refused: Unknown option 'bogus'. (hint)"));
    args("stray argument", {QStringLiteral("/dev/pts/3")},
         QStringLiteral("refused: unexpected argument '/dev/pts/3' (hint)"));
    args("value missing", {QStringLiteral("--cut-after")},
         QStringLiteral("refused: Missing value after '--cut-after'. (hint)"));
    // The "-1" is taken as the option's value, not as another option, so the refusal is about the
    // number.
    args("negative number", {QStringLiteral("--extra"), QStringLiteral("-1")},
         QStringLiteral("refused: --extra needs a whole number >= 0"));
    args("count not a number", {QStringLiteral("--count"), QStringLiteral("many")},
         QStringLiteral("refused: --count needs a whole number >= 0"));
    // Zero passes the ">= 0" check that stops "many" and is refused by a rule of its own.
    args("no modules", {QStringLiteral("--count"), QStringLiteral("0")},
         QStringLiteral("refused: --count needs at least 1 (hint)"));
    // In turn: size zero, no pause, negative pause, size not a number, one number too many. A
    // pause of 0 is fine, as the row with spaces shows.
    for (const char* bad : {"0,5", "10", "10,-1", "x,5", "10,5,1"})
        QTest::newRow(qPrintable(QStringLiteral("chunks %1").arg(QLatin1String(bad))))
            << QStringLiteral("args") << QStringList{QStringLiteral("--chunks"), QString::fromLatin1(bad)}
            << 1 << QStringLiteral("refused: --chunks needs SIZE,PAUSE_MS");
    args("link with several modules",
         {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--link"),
          QStringLiteral("/tmp/tty")},
         QStringLiteral("refused: --link makes one link"));

    SimPayload payload = CModuleSim::DefaultPayload();
    payload[3] = 0x09;
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size()))
            .toHex(' ');
    const QByteArray config = "config 2 " + hex;
    line("empty line", "   ", 2, QString());
    line("unplug", "unplug 2", 2, QStringLiteral("unplug 2"));
    line("plug, spaced", "  plug   1 ", 2, QStringLiteral("plug 1"));
    // The number may be left out only when there is a single module; the same line with two
    // modules is refused below.
    line("one module unnamed", "unplug", 1, QStringLiteral("unplug 1"));
    line("one module named", "plug 1", 1, QStringLiteral("plug 1"));
    line("config", config.constData(), 2, QStringLiteral("config 2 ") + QString::fromLatin1(hex));
    line("not a command", "reboot 1", 2, QStringLiteral("refused: not a command"));
    line("which module", "unplug", 2, QStringLiteral("refused: which module?"));
    // Valid numbers run from 1 to `modules`, so with two modules both 3 and 0 fall outside.
    line("number too high", "plug 3", 2, QStringLiteral("refused: no module with that number"));
    line("number zero", "plug 0", 2, QStringLiteral("refused: no module with that number"));
    line("more than a number", "unplug 1 2", 2, QStringLiteral("refused: unplug and plug take only"));
    line("config too short", "config 1 00", 2,
         QStringLiteral("refused: config takes the 27 payload bytes in hex"));
    // "AA" stands where the module number belongs, so the refusal is about the module and not the
    // payload length.
    line("config unnamed", "config AA 04", 2, QStringLiteral("refused: which module?"));
}

void TstSimCommands::forms() {
    QFETCH(QString, kind);
    QFETCH(QStringList, input);
    QFETCH(int, modules);
    QFETCH(QString, expected);
    // The parser expects the program's name as the first element, as in argv, so it is put before
    // the row's input.
    const QString made =
        kind == u"args" ? Describe(ParseSimArguments(QStringList{QStringLiteral("tolvar-sim")} + input))
                        : Describe(ParseSimCommand(input.constFirst(), static_cast<std::size_t>(modules)));
    // Every string starts with an empty one, so an empty expectation needs its own test; otherwise
    // the plain run and the empty line would pass with any result.
    QVERIFY2(expected.isEmpty() ? made.isEmpty() : made.startsWith(expected), qPrintable(made));
}

QTEST_GUILESS_MAIN(TstSimCommands)
#include "tst_sim_commands.moc"
