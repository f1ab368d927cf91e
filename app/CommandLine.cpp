/*
 * Turns the program's arguments into a StartOptions value and supplies the help and version texts.
 * Parsing and help share SetUp, so the options that are accepted are the ones the help lists. A
 * request for help or version returns before paths are looked at; otherwise stat decides which
 * list a positional argument joins.
 */
#include "CommandLine.h"

#include "SafeOutput.h"
#include "tolvarVersion.h"

#include <QCommandLineParser>

#include <sys/stat.h>

namespace {

void SetUp(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Reads and writes the configuration of a CAN-bus to serial converter module.\n"
                       "Each DEVICE (for example /dev/serial/by-id/..., or a pseudo-terminal) joins the\n"
                       "port list after the serial ports the system reports. A PROFILE (a regular file,\n"
                       "as tolvarctl read -o saves it) is shown on the pages at start; nothing is sent."));
    // Long options with one dash too, so that Qt's -reverse is not read as -r -e -v ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Our own help option: the built-in one brings --help-all, which would promise Qt's options.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Print this help and exit.")));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
                                        QStringLiteral("Print the version and exit.")));
    // Declared so that the help lists it and the parser does not count it among the unknown
    // options.
    parser.addOption(QCommandLineOption(
        QStringLiteral("station"),
        QStringLiteral("Open the production station window (tolvar --station --help).")));
    // These two names only shape the usage text. The parser keeps one list of positional
    // arguments, so devices and profiles may be mixed in any order.
    parser.addPositionalArgument(QStringLiteral("DEVICE"),
                                 QStringLiteral("Device path to add to the port list."),
                                 QStringLiteral("[DEVICE...]"));
    parser.addPositionalArgument(QStringLiteral("PROFILE"), QStringLiteral("Profile to open at start."),
                                 QStringLiteral("[PROFILE]"));
}

} // namespace

StartOptions ParseStartArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    SetUp(parser);
    StartOptions options;
    // parse() reports unknown options but still collects every positional argument.
    parser.parse(arguments);
    // Help is tested first and wins over version. Both return with empty lists, so "--help --foo"
    // reports no problem.
    if (parser.isSet(QStringLiteral("help"))) {
        options.action = StartAction::Help;
        return options;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        options.action = StartAction::Version;
        return options;
    }
    for (const QString& name : parser.unknownOptionNames())
        options.problems << QStringLiteral("unknown option '%1' ignored").arg(name);
    for (const QString& path : parser.positionalArguments()) {
        struct stat st {};
        // stat follows symbolic links, so a link under /dev/serial/by-id is judged by the device
        // it points to.
        const bool exists = ::stat(safe::NativeName(path).constData(), &st) == 0;
        if (exists && S_ISREG(st.st_mode))
            options.profiles << path;
        else if (exists)
            options.ports << path;
        else
            options.problems << QStringLiteral("'%1' does not exist, not added to the port list")
                                    .arg(safe::Printable(path));
    }
    return options;
}

// Returns the text instead of calling showHelp(), which would print it and end the process.
QString StartHelpText() {
    QCommandLineParser parser;
    SetUp(parser);
    return parser.helpText();
}

QString StartVersionText() {
    return QStringLiteral("tolvar %1").arg(QStringLiteral(TOLVAR_VERSION));
}
