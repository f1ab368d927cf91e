// Any bytes as the start of a UUCP lock file, and as the text of /proc/locks. What is read is
// never a number no process can have (as a pid_t it would wrap, to -1 or a process group); every
// form the serial programs write names its PID again; what follows the first line of a text lock
// changes nothing.
#include "FuzzCheck.h"
#include "SerialLock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/sysmacros.h>

namespace {

constexpr qint64 kMaxPid = 4194304; // Linux's PID_MAX_LIMIT

bool Possible(qint64 pid) {
    return pid >= 0 && pid <= kMaxPid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qint64 pid = LockTextPid(bytes);
    FUZZ_CHECK(Possible(pid), fuzz::Hex(data, size) + QStringLiteral(" -> %1").arg(pid));
    if (bytes.size() != 4 && bytes.contains('\n')) {
        const QByteArray longer = bytes + "\nmore\n";
        FUZZ_CHECK(longer.size() == 4 || LockTextPid(longer) == pid, fuzz::Hex(data, size));
    }

    // A PID made of the first bytes, written as each program writes it.
    std::uint32_t seed = 0;
    std::memcpy(&seed, data, std::min<std::size_t>(size, sizeof seed));
    const auto holder = static_cast<qint32>(seed % kMaxPid + 1);
    const QByteArray number = QByteArray::number(holder);
    QByteArray binary(4, '\0');
    std::memcpy(binary.data(), &holder, sizeof holder);
    for (const QByteArray& form : {number.rightJustified(10, ' ') + '\n', number + '\n', number,
                                   number + "\ntolvarctl\nhost\n", binary}) {
        FUZZ_CHECK(LockTextPid(form) == holder,
                   QStringLiteral("%1 written as %2").arg(holder).arg(QString::fromLatin1(form.toHex(' '))));
    }

    // The same bytes as /proc/locks: a holder named is one that can exist; a line for the file
    // added at the end is found unless an earlier one names it already.
    const dev_t dev = makedev(8, 0x1a3);
    const qint64 listed = FlockHolderIn(bytes, dev, 4711);
    FUZZ_CHECK(Possible(listed), fuzz::Hex(data, size));
    const QByteArray withOurs = bytes + "\n1: FLOCK  ADVISORY  WRITE " + number + " 08:1a3:4711 0 EOF\n";
    const qint64 found = FlockHolderIn(withOurs, dev, 4711);
    FUZZ_CHECK(found == (listed != 0 ? listed : holder), fuzz::Hex(data, size));
    return 0;
}
