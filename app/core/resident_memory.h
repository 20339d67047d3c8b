#pragma once

// The process's resident memory in KiB, from /proc/self/status; -1 where /proc does not tell.

#include <QByteArray>
#include <QFile>

namespace corvane {

struct ResidentMemory {
    long total = -1;     // VmRSS
    long privateKiB = -1;  // RssAnon + RssShmem: heaps (the JavaScript one too), stacks, buffers
    long filesKiB = -1;    // RssFile: pages of the program, its libraries and mapped fonts
};

inline ResidentMemory residentMemory() {
    ResidentMemory m;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return m;
    long anon = -1, shmem = 0;
    const auto valueOf = [](const QByteArray& line, int skip) { return line.mid(skip).trimmed().split(' ').value(0).toLong(); };
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            m.total = valueOf(line, 6);
        else if (line.startsWith("RssAnon:"))
            anon = valueOf(line, 8);
        else if (line.startsWith("RssFile:"))
            m.filesKiB = valueOf(line, 8);
        else if (line.startsWith("RssShmem:"))
            shmem = valueOf(line, 9);
    }
    if (anon >= 0)
        m.privateKiB = anon + shmem;
    return m;
}

}  // namespace corvane
