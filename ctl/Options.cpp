/*
 * Turns tolvarctl's argument list into a CommandLine that tells the caller to run, to show help or
 * the version, or to report a usage error. A constant table gives each command its id, a bit mask
 * of option groups and its help text; the mask decides which options the parser knows and which
 * values are copied out afterwards. Checks run in a fixed order: the first word, help and version,
 * unknown options, other syntax errors, then the values. The first problem ends the parse with its
 * message. Nothing is printed here, and no state outlives a call.
 */
#include "Options.h"

#include "BitTiming.h"
#include "tolvarVersion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <cmath>

namespace {

// Shown for help without a command name. It is written by hand and not built from kCommands, so a
// new command needs its line here as well as its table entry.
const char* const kUsageText =
    "Usage: tolvarctl COMMAND [OPTION]... [ARGUMENT]...\n"
    "Read, save, write and verify CAN-bus to serial converter modules.\n"
    "\n"
    "Commands:\n"
    "  ports [--watch]     list the serial ports (and follow them as they come and go)\n"
    "  read PORT           read a module and print its configuration\n"
    "  write PROFILE PORT...   write a profile to every port at once\n"
    "  verify PROFILE PORT...  compare modules with a profile\n"
    "  find [PORT]...      list the ports where a module answers\n"
    "  show PROFILE        print a profile decoded\n"
    "  btr BTR0 BTR1       decode a CAN bit-timing pair\n"
    "  btr --bitrate RATE  find the bit-timing pairs for a bit rate\n"
    "  station PROFILE [PORT]...  provision each module as it is connected, numbered\n"
    "\n"
    "Options of every command:\n"
    "  -q, --quiet         no progress lines on standard error\n"
    "  --color=WHEN        colour the results: auto (on a terminal), always, never\n"
    "  -h, --help          describe the command\n"
    "  -V, --version       print the version\n"
    "\n"
    "tolvarctl COMMAND --help describes one command.\n"
    "Exit status: 0 success, 1 a port failed, 2 usage error, 3 bad profile,\n"
    "4 verify found a difference, 129/130/143 ended by SIGHUP/SIGINT/SIGTERM.\n";

// Which options a command takes besides the common ones.
enum Takes : unsigned {
    // Each enumerator owns one bit, so a command's options are the OR of them: kJson | kTimeout is
    // 1 + 16 = 17, and 17 & kTimeout is non-zero while 17 & kWatch is 0. A new one needs an unused
    // bit, and in ParseCommandLine both a registration and a step that reads it.
    kJson = 1u << 0,
    kOutput = 1u << 1,
    kDryRun = 1u << 2,
    // Covers three options that belong together: --bitrate, --sample-point and --sjw.
    kBitRate = 1u << 3,
    kTimeout = 1u << 4,
    kVerify = 1u << 5,
    kWatch = 1u << 6,
    // Covers the station's own options as one group; --timeout is not among them and has its own
    // bit.
    kStation = 1u << 7,
};

// One row of the command table. The strings are literals, so rows can be pointed to for as long as
// the program runs.
struct Command {
    CommandId id;
    const char* name;
    // An OR of Takes bits; 0, as for show, leaves just the options common to every command.
    unsigned takes;
    // The command's own part of its help. CommandHelp appends the text for --timeout and the
    // common options, so an entry does not repeat them.
    const char* help;
};

// Searched from the top by name, and the first match wins, so names must be unique; the order has
// no other effect here. The mask and the help text of a row are kept in step by hand: an option
// named in the text but missing from the mask is refused as unknown.
const Command kCommands[] = {
    {CommandId::Ports, "ports", kJson | kWatch,
     "Usage: tolvarctl ports [--json] [--watch]\n"
     "List the system's serial ports in natural name order, with description, maker, serial\n"
     "number, stable names (/dev/serial/by-id, by-path) and USB vendor:product where known.\n"
     "Pseudo-terminals are not listed.\n"
     "  --json    print a JSON array instead\n"
     "  --watch   then print a line for each port that comes (+) or goes (-), until stopped;\n"
     "            with --json one JSON object per line, the list first as \"add\" events\n"},
    {CommandId::Read, "read", kJson | kOutput | kTimeout,
     "Usage: tolvarctl read [--json] [-o FILE] [--timeout SECONDS] PORT\n"
     "Read the module on PORT and print its configuration, decoded, with units.\n"
     "  --json            print the profile (JSON) instead\n"
     "  -o, --output=FILE also save the profile to FILE; - prints it on standard output\n"
     "                    in place of the decoded text\n"},
    {CommandId::Write, "write", kJson | kDryRun | kTimeout | kVerify,
     "Usage: tolvarctl write [--json] [--dry-run] [--verify] [--timeout SECONDS] PROFILE PORT...\n"
     "Write the profile to every PORT at once and check each module's reply against it.\n"
     "One line per port (port, outcome, time), then a summary. PROFILE - reads standard input.\n"
     "  --json     print one JSON document with every port's outcome and a summary\n"
     "  --dry-run  print the frame that would be sent, in hex, and send nothing\n"
     "  --verify   then read each module back on the port still open and compare it with\n"
     "             the profile, as verify does; exit status 4 when one differs\n"},
    {CommandId::Verify, "verify", kJson | kTimeout,
     "Usage: tolvarctl verify [--json] [--timeout SECONDS] PROFILE PORT...\n"
     "Read every PORT at once and compare each module with the profile, without writing.\n"
     "Prints the fields that differ (name, module's value, profile's value); exit status 4\n"
     "when a module differs, 1 when a port failed.\n"
     "  --json     print one JSON document with every port's outcome and a summary\n"},
    {CommandId::Find, "find", kJson | kTimeout,
     "Usage: tolvarctl find [--json] [--timeout SECONDS] [PORT]...\n"
     "Send the read request to every listed port and to each PORT given, all at once, and\n"
     "print those where a module answers. Exit status 1 when none answers.\n"
     "  --json   print one JSON document with every port asked and a summary\n"},
    {CommandId::Show, "show", 0,
     "Usage: tolvarctl show PROFILE\n"
     "Print a profile decoded, as read does, without a module. Checks it as write does.\n"},
    {CommandId::Btr, "btr", kJson | kBitRate,
     "Usage: tolvarctl btr [--json] BTR0 BTR1\n"
     "       tolvarctl btr --bitrate RATE [--sample-point PCT] [--sjw N] [--json]\n"
     "Decode an SJA1000 bit-timing pair (16 MHz oscillator), e.g. tolvarctl btr 00 1C:\n"
     "bit rate, sample point, SJW, time quanta and triple sampling.\n"
     "With --bitrate, list the pairs that give RATE within 1 %, best first, at most 10:\n"
     "smallest bit-rate error, then nearest to the sample point, then more quanta.\n"
     "  --bitrate RATE        bit/s, 5000 to 1000000; 500k and 1M are understood\n"
     "  --sample-point PCT    wanted sample point in per cent (default as CiA and the Linux\n"
     "                        kernel: 87.5 up to 500k, 80 up to 800k, 75 above)\n"
     "  --sjw N               synchronisation jump width, 1 to 4 (default 1)\n"
     "  --json                print JSON instead\n"},
    {CommandId::Station, "station", kTimeout | kStation,
     "Usage: tolvarctl station --log FILE [OPTION]... PROFILE [PORT]...\n"
     "A production station: every module that starts answering on a PORT, or on a USB serial\n"
     "adapter that is plugged in, is written with the profile, read back on the port still open\n"
     "and compared, and gets one line in the record and one on standard output. A module is done\n"
     "once; its port is free again when it has not answered twice in a row, or its adapter is gone.\n"
     "Ends on Ctrl+C (or SIGTERM, SIGHUP), or after --count modules, with a summary.\n"
     "  --log FILE              the record: one JSON object per module, appended and synced\n"
     "                          before the module's line is printed (docs/results.md)\n"
     "  --assign KEY=START[:STEP]  number a field: the first module gets START, each next one\n"
     "                          STEP more (default 1), e.g. can.tx_id=0x100 gives \"01 00\",\n"
     "                          \"01 01\", ... with standard frames; may be given more than once\n"
     "  --state FILE            where the next value is kept, reserved before each write so that\n"
     "                          no value goes to two modules (default: the log's name + .state)\n"
     "  --adapters              also take USB serial adapters as they come (the default without\n"
     "                          a PORT)\n"
     "  --probe-interval SECONDS  how often each port is asked (default 0.5)\n"
     "  --labels                write a module only once its label is read from standard input,\n"
     "                          one per line, each for the module that has waited longest; an\n"
     "                          empty label or one already on the record is refused\n"
     "  --count N               end after N modules: status 0 when all passed, else 1\n"},
};

// Ends every command's help. kUsageText words the same options separately, so a change to one of
// them belongs in both.
const char* const kCommonOptions =
    "  -q, --quiet       no progress lines on standard error\n"
    "  --color=WHEN      colour the results: auto (on a terminal), always, never\n"
    "  -h, --help        this text;  -V, --version  the version\n";

// The default of 10 is plain text here, while the value itself is kExchangeDeadlineMs, 10000 ms;
// whoever changes the constant must change this line too.
const char* const kTimeoutHelp =
    "  --timeout SECONDS each exchange's overall deadline (default 10); a module slower than\n"
    "                    that fails with \"module too slow\"\n";

// Joins the command's own text, the --timeout lines if its mask has that bit, and the common
// options. Each piece ends with its own newline, so nothing is needed between them.
QString CommandHelp(const Command& c) {
    return QString::fromUtf8(c.help) + QString::fromUtf8((c.takes & kTimeout) ? kTimeoutHelp : "") +
           QString::fromUtf8(kCommonOptions);
}

// The match is exact and case-sensitive: "Read" is not found. The pointer leads into the static
// table, so nobody has to free it; an unknown or empty name gives nullptr, which callers must
// test.
const Command* FindCommand(const QString& name) {
    for (const Command& c : kCommands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Builds a usage error and leaves the options at their defaults. The command stays empty as long
// as no valid one has been recognised, so the caller can tell whether there is a command whose
// --help it can point to.
CommandLine Refuse(const QString& why, const QString& command = {}) {
    CommandLine line;
    line.action = CommandLineAction::Usage;
    line.text = why;
    line.commandName = command;
    return line;
}

// Builds an answer that only has text to print, for help and the version; no command is run, so
// the options keep their defaults.
CommandLine Show(CommandLineAction action, const QString& text) {
    CommandLine line;
    line.action = action;
    line.text = text;
    return line;
}

// "500000", "500k", "1M", "83.3k": a whole number of bit/s.
std::optional<std::uint32_t> ParseBitRate(QString text) {
    // "500k" becomes 500 * 1000 = 500000. "33.3333k" becomes 33333.3, which is not whole, and is
    // refused rather than rounded.
    text = text.trimmed();
    double scale = 1;
    // k is taken in either case, but only a capital M means a million: "1m" keeps the scale 1 and
    // then fails as a number because of its letter.
    if (text.endsWith(u'k') || text.endsWith(u'K'))
        scale = 1e3;
    else if (text.endsWith(u'M'))
        scale = 1e6;
    // Only a recognised suffix is cut off; without this test a plain "500000" would lose its last
    // digit.
    if (scale != 1)
        text.chop(1);
    bool ok = false;
    const double value = text.toDouble(&ok) * scale;
    if (!ok || !std::isfinite(value) || value < 0 || value > 4e9 || value != std::floor(value))
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The option's name as the user would have typed it, for messages.
QString Dashed(const QString& name) {
    // "o" becomes "-o" and "json" becomes "--json"; the parser reports names without their dashes.
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

// The two literals are joined at compile time, so TOLVAR_VERSION has to be a string literal and
// not a number.
QString VersionText() {
    return QStringLiteral("tolvarctl " TOLVAR_VERSION);
}

// The command must come first, ahead of every other option: "-q read PORT" is refused with unknown
// command '-q'. Only the form of the arguments is checked here; positional ones are handed on
// without being counted.
CommandLine ParseCommandLine(const QStringList& arguments) {
    // Must stay first, as the next step takes element 0.
    if (arguments.isEmpty())
        return Refuse(QStringLiteral("no command given"));
    const QString& first = arguments[0];
    if (first == u"--help" || first == u"-h" || first == u"help") {
        // "help read" and "--help read" give the same text as "read --help". Words after the
        // command name are ignored.
        if (arguments.size() > 1) {
            const Command* c = FindCommand(arguments[1]);
            return c ? Show(CommandLineAction::Help, CommandHelp(*c))
                     : Refuse(QStringLiteral("unknown command '%1'").arg(arguments[1]));
        }
        return Show(CommandLineAction::Help, QString::fromUtf8(kUsageText));
    }
    if (first == u"--version" || first == u"-V")
        return Show(CommandLineAction::Version, VersionText());
    const Command* command = FindCommand(first);
    // Everything below dereferences command, so an unknown name has to end here.
    if (command == nullptr)
        return Refuse(QStringLiteral("unknown command '%1'").arg(first));
    const QString name = QString::fromLatin1(command->name);

    // The descriptions are left empty because help comes from the table and never from the parser.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, {});
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, {});
    // The third argument, a value name, is what makes an option expect a value; options without
    // one are plain flags, and giving them a value is an error.
    const QCommandLineOption color(QStringLiteral("color"), {}, QStringLiteral("WHEN"));
    const QCommandLineOption json(QStringLiteral("json"), {});
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, {},
                                    QStringLiteral("FILE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), {});
    const QCommandLineOption verify(QStringLiteral("verify"), {});
    const QCommandLineOption watch(QStringLiteral("watch"), {});
    const QCommandLineOption bitRate(QStringLiteral("bitrate"), {}, QStringLiteral("RATE"));
    const QCommandLineOption samplePoint(QStringLiteral("sample-point"), {}, QStringLiteral("PCT"));
    const QCommandLineOption sjw(QStringLiteral("sjw"), {}, QStringLiteral("N"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption probeInterval(QStringLiteral("probe-interval"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption adapters(QStringLiteral("adapters"), {});
    const QCommandLineOption labels(QStringLiteral("labels"), {});
    const QCommandLineOption assign(QStringLiteral("assign"), {}, QStringLiteral("KEY=START[:STEP]"));
    const QCommandLineOption state(QStringLiteral("state"), {}, QStringLiteral("FILE"));
    const QCommandLineOption log(QStringLiteral("log"), {}, QStringLiteral("FILE"));
    const QCommandLineOption stopAfter(QStringLiteral("count"), {}, QStringLiteral("N"));

    // Only the command's own options exist for the parser, so another command's is unknown here.
    QCommandLineParser parser;
    // These four are registered for every command, which is why they can be queried below without
    // a look at the mask.
    parser.addOptions({help, version, quiet, color});
    if (command->takes & kJson)
        parser.addOption(json);
    if (command->takes & kOutput)
        parser.addOption(output);
    if (command->takes & kDryRun)
        parser.addOption(dryRun);
    if (command->takes & kVerify)
        parser.addOption(verify);
    if (command->takes & kWatch)
        parser.addOption(watch);
    if (command->takes & kBitRate)
        parser.addOptions({bitRate, samplePoint, sjw});
    if (command->takes & kTimeout)
        parser.addOption(timeout);
    if (command->takes & kStation)
        parser.addOptions({probeInterval, adapters, labels, assign, state, log, stopAfter});

    // A copy, since the caller's list is const. Overwriting the command word instead of removing
    // it also keeps it out of the positional arguments: "read PORT" leaves just PORT.
    QStringList argv = arguments;
    argv[0] = QStringLiteral("tolvarctl"); // the parser skips the program name
    // parse() reports failure to us, whereas process() would print and exit by itself. The result
    // is put aside first, so that "read --help --bogus" still shows the help.
    const bool parsed = parser.parse(argv);
    if (parser.isSet(help))
        return Show(CommandLineAction::Help, CommandHelp(*command));
    if (parser.isSet(version))
        return Show(CommandLineAction::Version, VersionText());
    // Comes before the general failure, because parse() also returns false for an unknown option
    // and this message names the command as well: "show --json FILE" gives unknown option '--json'
    // for show. If there are several, the first is named.
    if (!parser.unknownOptionNames().isEmpty())
        return Refuse(QStringLiteral("unknown option '%1' for %2")
                          .arg(Dashed(parser.unknownOptionNames().constFirst()), name),
                      name);
    // What is left is a known option without its value, or a flag that was given one. The text is
    // fitted to our own messages: no final full stop and a small first letter.
    if (!parsed) {
        // Qt's own words, e.g. "Missing value after '-o'."
        QString why = parser.errorText();
        if (why.endsWith(u'.'))
            why.chop(1);
        if (!why.isEmpty())
            why[0] = why[0].toLower();
        return Refuse(why, name);
    }

    CommandLine line;
    line.action = CommandLineAction::Run;
    // A reference into line, so filling o fills what is returned at the end.
    CtlOptions& o = line.options;
    o.command = command->id;
    o.commandName = name;
    o.positional = parser.positionalArguments();
    o.quiet = parser.isSet(quiet);
    // The mask is tested before the parser is asked, since Qt's parser warns about an option it
    // was never given.
    o.json = (command->takes & kJson) && parser.isSet(json);
    o.dryRun = (command->takes & kDryRun) && parser.isSet(dryRun);
    o.verify = (command->takes & kVerify) && parser.isSet(verify);
    o.watch = (command->takes & kWatch) && parser.isSet(watch);
    if (command->takes & kOutput)
        o.output = parser.value(output);
    if (parser.isSet(color)) {
        // When the option is repeated, value() returns the last one, so "--color=always
        // --color=never" ends as never.
        const QString when = parser.value(color);
        if (when == u"auto")
            o.color = ColorMode::Auto;
        else if (when == u"always")
            o.color = ColorMode::Always;
        else if (when == u"never")
            o.color = ColorMode::Never;
        else
            return Refuse(QStringLiteral("--color takes auto, always or never, not '%1'").arg(when), name);
    }
    // These three stay empty optionals when not given, so the command can tell an absent option
    // from a given value.
    if (command->takes & kBitRate) {
        if (parser.isSet(bitRate)) {
            o.bitRate = ParseBitRate(parser.value(bitRate));
            if (!o.bitRate)
                return Refuse(QStringLiteral("--bitrate takes a whole number of bit/s from %1 to %2, "
                                             "e.g. 500000 or 500k, not '%3'")
                                  .arg(kMinEncodedBitRate)
                                  .arg(kMaxEncodedBitRate)
                                  .arg(parser.value(bitRate)),
                              name);
        }
        if (parser.isSet(samplePoint)) {
            bool ok = false;
            o.samplePoint = parser.value(samplePoint).toDouble(&ok);
            if (!ok)
                return Refuse(QStringLiteral("--sample-point takes a number of per cent, e.g. 87.5, not '%1'")
                                  .arg(parser.value(samplePoint)),
                              name);
        }
        if (parser.isSet(sjw)) {
            bool ok = false;
            o.sjw = parser.value(sjw).toInt(&ok);
            if (!ok)
                return Refuse(
                    QStringLiteral("--sjw takes a whole number from 1 to 4, not '%1'").arg(parser.value(sjw)),
                    name);
        }
    }
    if ((command->takes & kTimeout) && parser.isSet(timeout)) {
        // Seconds, fractions allowed, up to a day.
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        // Written as a negated range so that NaN is refused too: every comparison with it is
        // false, and the negation turns that into an error.
        if (!ok || !(seconds > 0.0 && seconds <= 86400.0))
            return Refuse(QStringLiteral("--timeout needs SECONDS, more than 0 and at most 86400"), name);
        // 2.5 s becomes 2500 ms. 0.0004 s would round to 0, so the result is raised to at least 1
        // ms. The type of max is spelled out because llround returns long long, which need not be
        // the same type as int64_t.
        o.deadlineMs = std::max<std::int64_t>(1, std::llround(seconds * 1000.0));
    }
    if (command->takes & kStation) {
        o.adapters = parser.isSet(adapters);
        o.labels = parser.isSet(labels);
        // values() keeps every occurrence in the order given, as --assign may be repeated;
        // value(), used for the two files, gives the last one, or an empty string when the option
        // is absent.
        o.assign = parser.values(assign);
        o.stateFile = parser.value(state);
        o.logFile = parser.value(log);
        if (parser.isSet(probeInterval)) {
            bool ok = false;
            const double seconds = parser.value(probeInterval).toDouble(&ok);
            // Refuses NaN in the same way as --timeout. The lower bound of 0.05 s already gives 50
            // ms, so rounding cannot reach 0.
            if (!ok || !(seconds >= 0.05 && seconds <= 3600.0))
                return Refuse(QStringLiteral("--probe-interval needs SECONDS, from 0.05 to 3600"), name);
            o.probeIntervalMs = std::llround(seconds * 1000.0);
        }
        if (parser.isSet(stopAfter)) {
            bool ok = false;
            o.stopAfter = parser.value(stopAfter).toLongLong(&ok);
            // A failed conversion yields 0, which would mean no limit, so ok has to be tested and
            // not just the sign.
            if (!ok || o.stopAfter < 0)
                return Refuse(QStringLiteral("--count needs a whole number, 0 for no limit"), name);
        }
    }
    // Only write takes both options, so no other command can end up here.
    if (o.json && o.dryRun)
        return Refuse(QStringLiteral("--dry-run prints the frame, not JSON; leave out --json"), name);
    // The one return with the action Run; by now every option the command takes has been read and
    // converted.
    return line;
}
