// Runs a program to its end from a Qt test, as a user would from a shell:
// its exit code and what it wrote. One that outlasts `ms` is killed and
// counts as not ended normally. (RunTool.h does the same for tests without Qt.)
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ProgramRun
{
    int code = -1;  // exit code; -1 when it did not start, crashed or was killed
    QByteArray out; // standard output (with standard error when merged)

    QString text() const { return QString::fromUtf8(out).trimmed(); }
};

inline ProgramRun RunProgram(const QString &program, const QStringList &args, int ms = 60000,
                             QProcess::ProcessChannelMode channels = QProcess::SeparateChannels)
{
    QProcess p;
    p.setProcessChannelMode(channels);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(5000);
        r.out = p.readAllStandardOutput();
        return r;
    }
    r.out = p.readAllStandardOutput();
    if (p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    return r;
}
