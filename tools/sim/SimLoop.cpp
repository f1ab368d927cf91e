/*
 * Serves any number of modules from one thread that sleeps in epoll on their pty masters, a timer,
 * a wake-up eventfd and an inotify descriptor. Each round asks the modules what they wait for,
 * sleeps, then passes on opens and closes, master events and due deadlines, in that order. The
 * thread holds m_lock through the whole round, its sleep included. Attach and Detach therefore
 * announce themselves in m_waiting and wake it, and it lets them in at the gate between rounds.
 */
#include "SimLoop.h"
#include "SimFd.h"

#include <algorithm>
#include <cerrno>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

using namespace sim;

namespace {

// epoll tags besides the modules' own tokens, which count up from 1.
constexpr std::uint64_t kWakeTag = UINT64_MAX;
constexpr std::uint64_t kTimerTag = UINT64_MAX - 1;
constexpr std::uint64_t kNotifyTag = UINT64_MAX - 2;

} // namespace

CSimLoop::CSimLoop() {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_epoll < 0 || m_timer < 0 || m_wake < 0 || !AddToEpoll(m_epoll, m_timer, EPOLLIN, kTimerTag) ||
        !AddToEpoll(m_epoll, m_wake, EPOLLIN, kWakeTag)) {
        // A closed m_epoll marks the loop as unusable: Attach then returns false and no thread is
        // started. The other descriptors wait for the destructor.
        CloseFd(m_epoll);
        return;
    }
    // Without inotify the modules run on, only they never know whether the tool listens.
    if (m_notify >= 0 && !AddToEpoll(m_epoll, m_notify, EPOLLIN, kNotifyTag))
        CloseFd(m_notify);
}

CSimLoop::~CSimLoop() {
    if (m_thread.joinable()) {
        // Set before the wake, or the thread could wake, see no reason to stop and go back to
        // sleep, and join would never return. The descriptors are closed only after the join, as
        // the thread uses them until then.
        m_stopping = true;
        Wake();
        m_thread.join();
    }
    CloseFd(m_epoll);
    CloseFd(m_timer);
    CloseFd(m_wake);
    CloseFd(m_notify);
}

// The eventfd keeps its count until it is read, so a wake sent before the thread reaches
// epoll_wait is not lost, and several in a row merge into one.
void CSimLoop::Wake() {
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
}

bool CSimLoop::Attach(ISimServed* served, int master, const QByteArray& device) {
    // Raised before the wake: otherwise the loop could finish its round and take up the next one
    // with the lock still held, leaving this call to wait.
    ++m_waiting;
    Wake();
    bool ok = false;
    {
        std::lock_guard guard(m_lock);
        Entry entry;
        entry.served = served;
        entry.master = master;
        entry.device = device;
        if (m_epoll >= 0) {
            entry.token = m_nextToken++;
            // Added with no events wanted; Run sets the real ones at the start of its next round.
            ok = AddToEpoll(m_epoll, master, 0, entry.token);
        }
        if (ok) {
            entry.hooked = true;
            entry.watch =
                m_notify >= 0 ? inotify_add_watch(m_notify, device.constData(), IN_OPEN | IN_CLOSE) : -1;
            // Without a watch nobody reports opens and closes, so the module is told that it
            // cannot count them.
            if (entry.watch < 0)
                served->LoseOpenCount();
            m_entries.push_back(entry);
            // The first module starts the thread, which then waits in Run for the lock held here.
            if (!m_thread.joinable())
                m_thread = std::thread(&CSimLoop::Run, this);
        }
        --m_waiting;
    }
    m_gate.notify_all();
    return ok;
}

// Once this returns, the loop makes no further call to `served`, since it makes them all under
// m_lock; the caller may then destroy it.
void CSimLoop::Detach(ISimServed* served) {
    ++m_waiting;
    Wake();
    {
        std::lock_guard guard(m_lock);
        for (Entry& e : m_entries) {
            if (e.served == served && e.hooked)
                Unhook(e);
        }
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [served](const Entry& e) { return e.served == served; }),
                        m_entries.end());
        // Lowered under the lock, so the loop cannot check the count and fall asleep at the gate
        // between this change and the notify.
        --m_waiting;
    }
    m_gate.notify_all();
}

// The entry stays in m_entries, because Run calls this while walking that list; only Detach erases
// it. `hooked` keeps a second call from being made for the same entry.
void CSimLoop::Unhook(Entry& entry) {
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, entry.master, nullptr);
    if (entry.watch >= 0)
        inotify_rm_watch(m_notify, entry.watch);
    entry.watch = -1;
    entry.hooked = false;
}

// The tags for wake, timer and notify match no entry, so Run can look up every event and skip
// those that give nullptr.
CSimLoop::Entry* CSimLoop::Find(std::uint64_t token) {
    for (Entry& e : m_entries) {
        if (e.token == token)
            return &e;
    }
    return nullptr;
}

// Deadlines are absolute times on the monotonic clock. An all-zero time would disarm the timer,
// which is what kNever needs; a deadline of 0 is therefore raised to 1 ns, which has long passed
// and fires at once.
void CSimLoop::Arm(std::int64_t deadline) {
    if (deadline == m_armed)
        return;
    itimerspec when{};
    if (deadline != ISimServed::kNever)
        when.it_value = ToTimespec(std::max<std::int64_t>(deadline, 1));
    timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &when, nullptr);
    m_armed = deadline;
}

void CSimLoop::ServiceOpens() {
    if (m_notify < 0)
        return;
    for (;;) {
        alignas(inotify_event) char buf[4096];
        const ssize_t got = ::read(m_notify, buf, sizeof buf);
        if (got <= 0)
            break;
        for (std::size_t off = 0; off < static_cast<std::size_t>(got);) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            for (const Entry& e : m_entries) {
                // The kernel dropped events here and cannot say whose, so every module loses its
                // count.
                if ((ev->mask & IN_Q_OVERFLOW) != 0)
                    e.served->LoseOpenCount();
                else if (e.hooked && e.watch == ev->wd)
                    e.served->OnDevice(ev->mask);
            }
            // Records vary in length: `len` bytes of name may follow the fixed part.
            off += sizeof(inotify_event) + ev->len;
        }
    }
}

void CSimLoop::Run() {
    std::unique_lock lock(m_lock);
    epoll_event events[64];
    for (;;) {
        // The wait gives up m_lock while a caller is announced, the one point in the loop where
        // Attach or Detach can get it.
        m_gate.wait(lock, [this] { return m_waiting.load() == 0; });
        if (m_stopping)
            break;
        std::int64_t next = ISimServed::kNever;
        for (Entry& e : m_entries) {
            if (!e.hooked)
                continue;
            const std::uint32_t want = e.served->WantedEvents();
            if (want != e.events) {
                epoll_event ev{};
                ev.events = want;
                ev.data.u64 = e.token;
                epoll_ctl(m_epoll, EPOLL_CTL_MOD, e.master, &ev);
                e.events = want;
            }
            // The same watch again, with reads or without: inotify keeps one per device.
            const bool reads = e.served->WantsReads();
            if (reads != e.reads && e.watch >= 0) {
                inotify_add_watch(m_notify, e.device.constData(),
                                  IN_OPEN | IN_CLOSE | (reads ? IN_ACCESS : 0));
                e.reads = reads;
            }
            next = std::min(next, e.served->Deadline());
        }
        Arm(next);
        // No timeout is needed, as the timer descriptor carries the nearest deadline. Events
        // beyond 64 stay pending for the next round.
        const int n = epoll_wait(m_epoll, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            for (Entry& e : m_entries) {
                if (e.hooked) {
                    e.served->Fail("epoll failed, module stops");
                    Unhook(e);
                }
            }
            break;
        }
        bool opens = false;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag) {
                std::uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            } else if (tag == kTimerTag) {
                std::uint64_t expiries = 0;
                (void)!::read(m_timer, &expiries, sizeof expiries);
                // The timer has run out, so the remembered deadline no longer stands for an armed
                // one. Otherwise Arm would skip an equal deadline and the thread would sleep past
                // it.
                m_armed = -1;
            } else if (tag == kNotifyTag) {
                opens = true;
            }
        }
        // Opens and closes first: a reply to a request from a tool that just opened the port
        // must not be thrown away as unheard.
        if (opens)
            ServiceOpens();
        std::int64_t now = NowNs();
        for (int i = 0; i < n; ++i) {
            Entry* e = Find(events[i].data.u64);
            if (e != nullptr && e->hooked)
                e->served->OnMaster(events[i].events, now);
        }
        // Read again because handling the masters took time and may have set new deadlines that
        // are already due.
        now = NowNs();
        for (Entry& e : m_entries) {
            if (e.hooked && e.served->Deadline() <= now)
                e.served->Advance(now);
        }
        // Whatever opened since the replies went out counts before anything sent is called unheard.
        ServiceOpens();
        for (Entry& e : m_entries) {
            if (!e.hooked)
                continue;
            e.served->AfterRound();
            if (e.served->Dead()) {
                // Epoll and inotify let go of the device before the module is told that it is off
                // the loop.
                Unhook(e);
                e.served->Unhooked();
            }
        }
    }
}
