// Window messages inside the process.
//
// Threads: a window's handler and timers run on the thread that registered
// it; posts and sends come from any thread. The table of windows is guarded
// by Table::mutex, each window's queue by its m_queueMutex (taken under the
// table's lock, never the other way round), and a cross-thread send waits on
// its SendState's mutex and condition without holding either.
#include "platform/Messages.h"
#include "platform/MessagesInternal.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Result slot of a message sent from another thread.
struct SendState
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool started = false;   // the window's thread has begun handling it
    bool abandoned = false; // the sender gave up before that: never handle it
    LRESULT result = 0;
    // A WM_COPYDATA sent with a time-out carries its own copy: the sender's
    // bytes may be gone by the time a late handler runs.
    std::string copyBytes;
    COPYDATASTRUCT copy;

    // Window's thread: false when the sender has gone.
    bool start()
    {
        std::lock_guard lock(mutex);
        if (abandoned)
            return false;
        started = true;
        return true;
    }

    void finish(LRESULT r)
    {
        std::lock_guard lock(mutex);
        if (done)
            return;
        done = true;
        result = r;
        cv.notify_all();
    }
};

struct QueuedMessage
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<SendState> send; // set for a message sent from another thread
};

// A window: its own queue, guarded by our mutex and woken through an eventfd
// that the window's thread watches, so that nothing crosses threads inside Qt.
class WindowObject : public QObject
{
public:
    explicit WindowObject(MessageHandler handler) : m_handler(std::move(handler))
    {
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake >= 0) {
            m_notifier = new QSocketNotifier(m_wake, QSocketNotifier::Read, this);
            QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
        }
    }
    ~WindowObject() override
    {
        delete m_notifier;
        if (m_wake >= 0)
            ::close(m_wake);
        dropQueue();
    }

    bool valid() const { return m_wake >= 0; }

    // Any thread.
    void enqueue(QueuedMessage m)
    {
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back(std::move(m));
        }
        uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    LRESULT dispatch(UINT msg, WPARAM w, LPARAM l)
    {
        if (m_dead)
            return 0;
        ++m_depth;
        LRESULT r = m_handler(msg, w, l);
        --m_depth;
        return r;
    }

    void retire()
    {
        m_dead = true;
        for (auto &[qtId, id] : m_timers)
            killTimer(qtId);
        m_timers.clear();
        dropQueue();
        if (m_notifier)
            m_notifier->setEnabled(false);
        if (m_depth > 0)
            deleteLater(); // still inside its own handler
        else
            delete this;
    }

    uintptr_t setTimer(uintptr_t id, unsigned ms)
    {
        killUserTimer(id);
        int qtId = startTimer(int(ms));
        if (qtId == 0)
            return 0;
        m_timers[qtId] = id;
        return id;
    }

    bool killUserTimer(uintptr_t id)
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second == id) {
                killTimer(it->first);
                m_timers.erase(it);
                return true;
            }
        return false;
    }

protected:
    void timerEvent(QTimerEvent *e) override
    {
        auto it = m_timers.find(e->timerId());
        if (it != m_timers.end())
            dispatch(WM_TIMER, it->second, 0);
    }

private:
    void drain()
    {
        uint64_t count;
        (void)!::read(m_wake, &count, sizeof count);
        // One message at a time: a handler may pump (and so re-enter here) or close the window.
        while (!m_dead) {
            QueuedMessage m;
            {
                std::lock_guard lock(m_queueMutex);
                if (m_queue.empty())
                    return;
                m = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (m.send && !m.send->start())
                continue;
            LRESULT r = dispatch(m.msg, m.wParam, m.lParam);
            if (m.send)
                m.send->finish(r);
        }
    }

    void dropQueue()
    {
        std::deque<QueuedMessage> dropped;
        {
            std::lock_guard lock(m_queueMutex);
            dropped.swap(m_queue);
        }
        for (auto &m : dropped)
            if (m.send)
                m.send->finish(0); // a sender waiting on a gone window gets 0
    }

    MessageHandler m_handler;
    std::map<int, uintptr_t> m_timers; // Qt timer id -> window timer id
    bool m_dead = false;
    int m_depth = 0;
    int m_wake = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::mutex m_queueMutex;
    std::deque<QueuedMessage> m_queue;
};

struct Table
{
    std::mutex mutex;
    std::map<HWND, WindowObject *> windows;
    HWND next = 1;
};

Table &table()
{
    static Table *t = new Table; // never destroyed: threads may post during exit
    return *t;
}

WindowObject *localOnOwnThread(HWND hwnd)
{
    std::lock_guard lock(table().mutex);
    auto it = table().windows.find(hwnd);
    if (it == table().windows.end() || it->second->thread() != QThread::currentThread())
        return nullptr;
    return it->second;
}

} // namespace

HWND RegisterWindow(MessageHandler handler)
{
    if (!handler)
        return 0;
    auto &t = table();
    std::lock_guard lock(t.mutex);
    auto *obj = new WindowObject(std::move(handler));
    if (!obj->valid()) {
        delete obj;
        return 0;
    }
    HWND h = t.next++;
    t.windows[h] = obj;
    return h;
}

void UnregisterWindow(HWND hwnd)
{
    if (detail::isRemote(hwnd) || hwnd == 0)
        return;
    detail::unpublishLocal(hwnd);
    WindowObject *obj = nullptr;
    {
        std::lock_guard lock(table().mutex);
        auto it = table().windows.find(hwnd);
        if (it == table().windows.end())
            return;
        obj = it->second;
        table().windows.erase(it);
    }
    obj->retire();
}

bool IsWindow(HWND hwnd)
{
    if (detail::isRemote(hwnd))
        return detail::remoteIsWindow(hwnd);
    std::lock_guard lock(table().mutex);
    return table().windows.count(hwnd) != 0;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA)
        return false;
    if (detail::isRemote(hwnd))
        return detail::remotePost(hwnd, msg, wParam, lParam);
    std::lock_guard lock(table().mutex);
    auto it = table().windows.find(hwnd);
    if (it == table().windows.end())
        return false;
    it->second->enqueue({msg, wParam, lParam, nullptr});
    return true;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (detail::isRemote(hwnd))
        return detail::remoteSend(hwnd, msg, wParam, lParam);
    std::shared_ptr<SendState> state;
    {
        std::lock_guard lock(table().mutex);
        auto it = table().windows.find(hwnd);
        if (it == table().windows.end())
            return 0;
        if (it->second->thread() != QThread::currentThread()) {
            state = std::make_shared<SendState>();
            it->second->enqueue({msg, wParam, lParam, state});
        }
    }
    if (!state) {
        WindowObject *obj = localOnOwnThread(hwnd);
        return obj ? obj->dispatch(msg, wParam, lParam) : 0;
    }
    std::unique_lock lock(state->mutex);
    state->cv.wait(lock, [&] { return state->done; });
    return state->result;
}

namespace detail {

bool localSendTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs, LRESULT *result)
{
    *result = 0;
    std::shared_ptr<SendState> state;
    {
        std::lock_guard lock(table().mutex);
        auto it = table().windows.find(hwnd);
        if (it == table().windows.end())
            return false;
        if (it->second->thread() != QThread::currentThread()) {
            state = std::make_shared<SendState>();
            if (msg == WM_COPYDATA) {
                const auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
                if (!cds || (cds->cbData && !cds->lpData))
                    return false;
                state->copyBytes.assign(static_cast<const char *>(cds->lpData), cds->cbData);
                state->copy.dwData = cds->dwData;
                state->copy.cbData = cds->cbData;
                state->copy.lpData = state->copyBytes.c_str();
                lParam = LPARAM(&state->copy);
            }
            it->second->enqueue({msg, wParam, lParam, state});
        }
    }
    if (!state) {
        WindowObject *obj = localOnOwnThread(hwnd);
        if (!obj)
            return false;
        *result = obj->dispatch(msg, wParam, lParam);
        return true;
    }
    std::unique_lock lock(state->mutex);
    if (!state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->done; })) {
        // Not handled in time: if it has not begun, it never will; a handler
        // already running finishes on its own and its result is dropped.
        state->abandoned = true;
        return false;
    }
    *result = state->result;
    return true;
}

} // namespace detail

uintptr_t SetTimer(HWND hwnd, uintptr_t id, unsigned periodMs)
{
    if (id == 0)
        return 0;
    WindowObject *obj = localOnOwnThread(hwnd);
    return obj ? obj->setTimer(id, periodMs) : 0;
}

bool KillTimer(HWND hwnd, uintptr_t id)
{
    WindowObject *obj = localOnOwnThread(hwnd);
    return obj && obj->killUserTimer(id);
}

void PumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool PumpUntil(const std::function<bool()> &done, int maxRounds, int stepMs)
{
    for (int i = 0; i < maxRounds; ++i) {
        if (done())
            return true;
        PumpMessages();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return done();
}

} // namespace platform
