// Runs the tolvarctl binary and collects what it said, through pipes or with standard output on a
// pseudo-terminal (for the colour rules).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

struct CtlResult {
    int code = -1;
    QString out;
    QString err;
};

inline QString Describe(const CtlResult& r) {
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(r.code).arg(r.out, r.err);
}

// `env`: "NAME=value" sets, a bare "NAME" removes. `terminal`: standard output is a terminal.
inline CtlResult RunCtl(const QStringList& args, const QStringList& env = {}, bool terminal = false,
                        const QString& workingDir = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : env) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0)
            e.remove(entry);
        else
            e.insert(entry.left(eq), entry.mid(eq + 1));
    }
    p.setProcessEnvironment(e);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    int master = -1;
    int slave = -1;
    if (terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return {};
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            return {};
        p.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    }
    p.start(QStringLiteral(TOLVARCTL_BIN), args);
    CtlResult r;
    const bool finished = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
    QByteArray out = p.readAllStandardOutput();
    if (terminal) {
        // The output waits in the terminal's buffer; the slave is still open here, so the read
        // ends with EAGAIN rather than a hang-up.
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        out.replace("\r\n", "\n");
        ::close(slave);
        ::close(master);
    }
    if (!finished)
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(out);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
