/*
 * Turns text into plain structs: the command line into SimArguments, and a line of standard input
 * into a SimCommand. Neither parser prints or exits; a refusal travels back in the result with its
 * reason, and the caller acts on it. The command line is checked in stages, each of which may end
 * the parse: syntax, help and version, stray arguments, then the values and how they fit together.
 * The helpers for values fill in the refusal themselves and return false, so the caller only has
 * to stop.
 */
#include "SimCommands.h"
#include "ModuleConfig.h"

#include <QCommandLineParser>

#include <optional>

namespace {

// Returns true and leaves `out` alone when the option is absent, so the default in the struct
// stands. False means `result` already holds the refusal. A value of 0 passes; -1, "10x" and a
// number too large for int are refused.
bool ReadCount(const QCommandLineParser& parser, const QString& name, int& out, SimArguments& result) {
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < 0) {
        result.kind = SimArguments::Refused;
        result.text = QStringLiteral("--%1 needs a whole number >= 0").arg(name);
        return false;
    }
    out = value;
    return true;
}

// Reads "10,500" as pieces of 10 bytes with 500 ms between them; blanks around either number are
// allowed. "10,0" passes, "0,500" does not. `faults` may already be changed when this returns
// false, so the caller must then drop the options and use only the refusal.
bool ReadChunks(const QString& text, SimFaults& faults, SimArguments& result) {
    const QStringList parts = text.split(QLatin1Char(','));
    bool okSize = false;
    bool okPause = false;
    // With any other number of parts both flags stay false, so the one check below also catches a
    // missing or an extra comma.
    if (parts.size() == 2) {
        faults.chunkSize = parts[0].trimmed().toInt(&okSize);
        faults.chunkPauseMs = parts[1].trimmed().toInt(&okPause);
    }
    if (!okSize || !okPause || faults.chunkSize <= 0 || faults.chunkPauseMs < 0) {
        result.kind = SimArguments::Refused;
        result.text = QStringLiteral("--chunks needs SIZE,PAUSE_MS with SIZE > 0, e.g. 10,500");
        return false;
    }
    return true;
}

// Refuses the command line as the man page says: the reason, and where to look.
SimArguments Refuse(const QString& why) {
    SimArguments result;
    result.kind = SimArguments::Refused;
    result.text = why;
    // Sets the pointer to --help, which the refusals from ReadCount and ReadChunks go without.
    result.hint = true;
    return result;
}

} // namespace

// `arguments` must begin with the program's name, because the parser skips the first entry. In the
// result, `options` counts only when `kind` is still Run.
SimArguments ParseSimArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stands in for the CAN-bus to serial converter module on a pseudo-terminal.\n"
                       "The first line of standard output is the device to open in the tool; with\n"
                       "--count N, the N devices separated by spaces. Exit status: 0 when stopped, 1 when\n"
                       "no pseudo-terminal or link could be made, 2 for a bad command line.\n"
                       "\n"
                       "Commands on standard input, one a line; N is the module's place in that line,\n"
                       "from 1 (leave it out with one module). Each is answered on standard output.\n"
                       "  unplug N         the module is taken off: it answers nothing and drops what\n"
                       "                   arrives, a reply on its way included (\"N unplugged\")\n"
                       "  plug N           a new module on the same line: answers again, holding the\n"
                       "                   start-up configuration (\"N plugged\")\n"
                       "  config N HEX...  the module now holds these 27 payload bytes, e.g.\n"
                       "                   08 04 01 ... as tolvarctl read shows them (\"N configured\")"));
    // Our own help option: the built-in one brings --help-all, which would promise Qt's options.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption count(
        QStringLiteral("count"),
        QStringLiteral("Serve N modules from this one process, each on a pty of its own with its own "
                       "configuration; every other option applies to each. Default 1."),
        QStringLiteral("N"));
    const QCommandLineOption noPacing(
        QStringLiteral("no-pacing"),
        QStringLiteral("Take requests and send replies at once, not at 9600 bit/s."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption cutAfter(QStringLiteral("cut-after"),
                                      QStringLiteral("Send only the first N bytes of each reply."),
                                      QStringLiteral("N"));
    const QCommandLineOption wrongMagic(QStringLiteral("wrong-magic"),
                                        QStringLiteral("Change the first letter of each reply."));
    const QCommandLineOption wrongCrc(QStringLiteral("wrong-crc"), QStringLiteral("Send wrong CRC bytes."));
    const QCommandLineOption swapCrc(QStringLiteral("swap-crc"),
                                     QStringLiteral("Send the CRC high byte first."));
    const QCommandLineOption chunks(QStringLiteral("chunks"),
                                    QStringLiteral("Send replies in pieces of SIZE bytes, PAUSE_MS apart."),
                                    QStringLiteral("SIZE,PAUSE_MS"));
    const QCommandLineOption extra(QStringLiteral("extra"),
                                   QStringLiteral("Send N further bytes after each reply."),
                                   QStringLiteral("N"));
    const QCommandLineOption hangupAfter(
        QStringLiteral("hangup-after"),
        QStringLiteral("Hang up after N reply bytes, as if the adapter were pulled; exit once "
                       "every module has hung up."),
        QStringLiteral("N"));
    const QCommandLineOption jam(QStringLiteral("jam"),
                                 QStringLiteral("Stop reading, so that the tool's writes cannot go out."));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("Make PATH a symlink to the device while running (one module only)."),
        QStringLiteral("PATH"));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Log each exchange to stderr in hex (with --count, each line names its device)."));
    const QCommandLineOption untilStdin(QStringLiteral("until-stdin-closes"),
                                        QStringLiteral("Also stop when standard input closes."));
    // The same option objects serve as keys for isSet and value below, so an option left out of
    // this list could never be found set.
    parser.addOptions({help, version, count, noPacing, silent, cutAfter, wrongMagic, wrongCrc, swapCrc,
                       chunks, extra, hangupAfter, jam, link, verbose, untilStdin});
    // parse() only records an error, where process() would print it and end the program; the
    // choice of stream and exit status stays with the caller.
    if (!parser.parse(arguments))
        return Refuse(parser.errorText());
    SimArguments result;
    // Comes before the values are looked at, so --help together with --count 0 still prints the
    // help. An unknown option has been refused by then.
    if (parser.isSet(help)) {
        result.kind = SimArguments::Help;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.kind = SimArguments::Version;
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return Refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    SimOptions& options = result.options;
    SimFaults& faults = options.faults;
    faults.silent = parser.isSet(silent);
    faults.wrongMagic = parser.isSet(wrongMagic);
    faults.wrongCrc = parser.isSet(wrongCrc);
    faults.swapCrc = parser.isSet(swapCrc);
    faults.jamInput = parser.isSet(jam);
    // The chain stops at the first bad value, and `result` then carries that option's message.
    // Each option here has a single name, so constFirst() gives the one the user typed. ReadChunks
    // has no case for an absent option, hence the isSet in front of it.
    if (!ReadCount(parser, cutAfter.names().constFirst(), faults.cutAfter, result) ||
        !ReadCount(parser, extra.names().constFirst(), faults.extraBytes, result) ||
        !ReadCount(parser, hangupAfter.names().constFirst(), faults.hangupAfter, result) ||
        !ReadCount(parser, count.names().constFirst(), options.modules, result) ||
        (parser.isSet(chunks) && !ReadChunks(parser.value(chunks), faults, result)))
        return result;
    // ReadCount lets 0 through, since it is a fair value for the other counts, so the lower limit
    // for modules is checked here. Without --count the default of 1 passes.
    if (options.modules < 1)
        return Refuse(QStringLiteral("--count needs at least 1"));
    options.paced = !parser.isSet(noPacing);
    options.link = parser.value(link);
    options.verbose = parser.isSet(verbose);
    options.untilStdinCloses = parser.isSet(untilStdin);
    // One path can point to only one device.
    if (!options.link.isEmpty() && options.modules > 1)
        return Refuse(QStringLiteral("--link makes one link; leave it out with --count above 1"));
    return result;
}

// `modules` is how many are being served and bounds the number in the line. With three modules,
// "unplug 2" splits into the verb and "2", which becomes index 1; "unplug 4" is refused, and so is
// a bare "unplug". Verbs are matched in lower case only.
SimCommand ParseSimCommand(const QString& line, std::size_t modules) {
    SimCommand command;
    // Runs of blanks count as one, and a line of nothing but blanks gives no words, which leaves
    // the verb at None.
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return command;
    const QString verb = words.takeFirst();
    // Fills the shared `command` and returns a copy, so that a refusal is a single return
    // statement. The index may already be set by then and means nothing in a refused command.
    const auto refuse = [&command](const QString& why) {
        command.verb = SimCommand::Refused;
        command.refusal = why;
        return command;
    };
    if (verb != u"unplug" && verb != u"plug" && verb != u"config")
        return refuse(QStringLiteral("not a command (unplug N, plug N, config N HEX)"));
    bool named = false;
    if (!words.isEmpty() && words.constFirst().size() <= 6) {
        bool ok = false;
        const int n = words.constFirst().toInt(&ok);
        if (ok) {
            // Zero and negative numbers are ruled out before the cast to an unsigned type. With
            // three modules, 3 is the last one accepted and becomes index 2.
            if (n < 1 || static_cast<std::size_t>(n) > modules)
                return refuse(QStringLiteral("no module with that number"));
            command.index = static_cast<std::size_t>(n - 1);
            named = true;
            words.removeFirst();
        }
    }
    // With one module the number may be missing, and index keeps its default of 0.
    if (!named && modules > 1)
        return refuse(QStringLiteral("which module? name it by its number, from 1"));
    if (verb == u"config") {
        QString why;
        // The words left over are joined again with single blanks, whatever spacing was typed. On
        // failure `why` supplies the end of the refusal.
        const std::optional<ModuleConfig> config = ModuleConfig::FromPayloadHex(words.join(u' '), &why);
        if (!config)
            return refuse(QStringLiteral("config takes the 27 payload bytes in hex: ") + why);
        command.verb = SimCommand::Config;
        // The payload is written out anew from the parsed configuration, not copied from the typed
        // text.
        command.payload = config->ToPayload();
        return command;
    }
    // Leftover words refuse the whole line, so "unplug 2 3" does not quietly unplug module 2
    // alone.
    if (!words.isEmpty())
        return refuse(QStringLiteral("unplug and plug take only the module's number"));
    // Config has returned above and other verbs were refused at the start, so whatever is not
    // unplug here is plug.
    command.verb = verb == u"unplug" ? SimCommand::Unplug : SimCommand::Plug;
    return command;
}
