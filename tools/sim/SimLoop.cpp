/*
 * Runs all attached modules on one thread around a single epoll set that holds a timer, a wake-up
 * eventfd, an inotify descriptor and the modules' pty masters. Each pass sets the events the
 * modules want, arms the timer for the earliest deadline and waits, then handles opens, pty events
 * and due deadlines in that order. The thread keeps m_lock even while it sleeps in epoll_wait, so
 * Attach and Detach first raise m_waiting and write to the eventfd; the loop then gives the lock
 * up at m_gate until no caller is left.
 */
#include "SimLoop.h"
#include "ModuleSim.h"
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
    // A closed m_epoll marks the loop as failed: Attach tests it and refuses, so the thread is
    // never started. The other descriptors stay until the destructor.
    if (m_epoll < 0 || m_timer < 0 || m_wake < 0 || !AddToEpoll(m_epoll, m_timer, EPOLLIN, kTimerTag) ||
        !AddToEpoll(m_epoll, m_wake, EPOLLIN, kWakeTag)) {
        CloseFd(m_epoll);
        return;
    }
    // Without inotify the modules run on, only they never know whether the tool listens.
    if (m_notify >= 0 && !AddToEpoll(m_epoll, m_notify, EPOLLIN, kNotifyTag))
        CloseFd(m_notify);
}

CSimLoop::~CSimLoop() {
    if (m_thread.joinable()) {
        // Set before the wake-up: otherwise the thread could drain the eventfd, find no stop asked
        // for and go back to sleep, and join would hang.
        m_stopping = true;
        Wake();
        m_thread.join();
    }
    CloseFd(m_epoll);
    CloseFd(m_timer);
    CloseFd(m_wake);
    CloseFd(m_notify);
}

void CSimLoop::Wake() {
    if (m_wake >= 0) {
        // The eventfd stays readable until Run reads it, so a wake-up sent just before epoll_wait
        // still ends that wait.
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
}

bool CSimLoop::Attach(CModuleSim* module) {
    ++m_waiting;
    Wake();
    bool ok = false;
    {
        std::lock_guard guard(m_lock);
        if (m_epoll >= 0) {
            module->m_token = m_nextToken++;
            // Matches the 0 registered on the next line, so Run sees a difference and sets the
            // wanted events on its next pass. Even with 0, epoll reports hang-ups and errors.
            module->m_events = 0;
            ok = AddToEpoll(m_epoll, module->m_master, 0, module->m_token);
        }
        if (ok) {
            // Watched only after the module's own open of the device, so the count is the tool's alone.
            const QByteArray path = module->DevicePath().toLocal8Bit();
            module->m_watch =
                m_notify >= 0 ? inotify_add_watch(m_notify, path.constData(), IN_OPEN | IN_CLOSE) : -1;
            module->m_toolOpens = module->m_watch >= 0 ? 0 : -1;
            m_modules.push_back(module);
            if (!m_thread.joinable())
                m_thread = std::thread(&CSimLoop::Run, this);
        }
        --m_waiting;
    }
    m_gate.notify_all();
    return ok;
}

void CSimLoop::Detach(CModuleSim* module) {
    ++m_waiting;
    Wake();
    {
        std::lock_guard guard(m_lock);
        m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
        if (module->m_phase != CModuleSim::Phase::Dead)
            Unhook(module);
        module->m_watch = -1;
        module->m_token = 0;
        --m_waiting;
    }
    m_gate.notify_all();
}

void CSimLoop::Unhook(CModuleSim* module) {
    // The master must still be open here, because epoll finds the entry to remove by its
    // descriptor.
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, module->m_master, nullptr);
    if (module->m_watch >= 0)
        inotify_rm_watch(m_notify, module->m_watch);
    module->m_watch = -1;
}

CModuleSim* CSimLoop::Find(std::uint64_t token) const {
    for (CModuleSim* m : m_modules) {
        if (m->m_token == token)
            return m;
    }
    return nullptr;
}

void CSimLoop::Arm(std::int64_t deadline) {
    if (deadline == m_armed)
        return;
    itimerspec when{};
    // An all-zero it_value disarms the timer, which is what kNever needs. A deadline of 0 is
    // therefore raised to 1, a moment long past, so that it fires at once.
    if (deadline != CModuleSim::kNever)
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
            // Tested first because an overflow event carries wd -1, which would match the modules
            // that have no watch. The lost events could belong to any device, so no module's count
            // can be kept.
            if ((ev->mask & IN_Q_OVERFLOW) != 0) {
                for (CModuleSim* m : m_modules)
                    m->LoseOpenCount();
            } else {
                for (CModuleSim* m : m_modules) {
                    if (m->m_watch == ev->wd)
                        m->CountOpen(ev->mask);
                }
            }
            // Records vary in length: a name of ev->len bytes, padding included, may follow the
            // fixed part.
            off += sizeof(inotify_event) + ev->len;
        }
    }
}

void CSimLoop::Run() {
    std::unique_lock lock(m_lock);
    epoll_event events[64];
    for (;;) {
        m_gate.wait(lock, [this] { return m_waiting.load() == 0; });
        if (m_stopping)
            break;
        std::int64_t next = CModuleSim::kNever;
        for (CModuleSim* m : m_modules) {
            const std::uint32_t want = m->WantedEvents();
            if (want != m->m_events && m->m_phase != CModuleSim::Phase::Dead) {
                epoll_event ev{};
                ev.events = want;
                ev.data.u64 = m->m_token;
                epoll_ctl(m_epoll, EPOLL_CTL_MOD, m->m_master, &ev);
                m->m_events = want;
            }
            next = std::min(next, m->Deadline());
        }
        Arm(next);
        const int n = epoll_wait(m_epoll, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            for (CModuleSim* m : m_modules)
                m->Fail("epoll failed, module stops");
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
                // The timer has fired and is no longer set. Without this, Arm would take an equal
                // deadline for one already armed and skip it.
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
            // The loop's own tags match no module token, so Find returns null for them and they
            // are passed over.
            if (CModuleSim* m = Find(events[i].data.u64))
                m->OnMaster(events[i].events, now);
        }
        // Read again because the calls above take time. A module still due after its one Advance
        // is served on the next pass, as a deadline in the past fires at once.
        now = NowNs();
        for (CModuleSim* m : m_modules) {
            if (m->Deadline() <= now)
                m->Advance(now);
        }
    }
}

