#include "platform/pulse/PulseInputWatch.h"

#include "platform/pulse/PulseServerCapture.h"

#include <pulse/pulseaudio.h>

#include <QMutex>

#include <algorithm>

struct PulseInputWatch::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    QMutex lock;
    QByteArray name;
    std::uint64_t sourceChanges = 0;
    bool failed = false;

    ~Connection()
    {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    static void onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* self)
    {
        auto* connection = static_cast<Connection*>(self);
        const QMutexLocker guard(&connection->lock);
        connection->name = info && info->default_source_name
            ? QByteArray(info->default_source_name)
            : QByteArray();
        pa_threaded_mainloop_signal(connection->loop, 0);
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t type,
        std::uint32_t /*index*/, void* self)
    {
        auto* connection = static_cast<Connection*>(self);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source's own changes (it wakes up, its volume moves) are no new route.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
            const QMutexLocker guard(&connection->lock);
            ++connection->sourceChanges;
        }
        // Any server change may be a new default; asking again is cheap.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation* op = pa_context_get_server_info(context, &onServerInfo, self))
                pa_operation_unref(op);
        }
    }

    static void onState(pa_context* context, void* self)
    {
        auto* connection = static_cast<Connection*>(self);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            const QMutexLocker guard(&connection->lock);
            connection->failed = true;
            connection->name.clear();
        }
        pa_threaded_mainloop_signal(connection->loop, 0);
    }

    // Connects and fetches the default once; false when no server answers.
    bool open()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop || pa_threaded_mainloop_start(loop) < 0)
            return false;
        pa_threaded_mainloop_lock(loop);
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Quillvoice");
        bool ok = context != nullptr;
        if (ok) {
            pa_context_set_state_callback(context, &onState, this);
            ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        }
        while (ok) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                ok = false;
            else
                pa_threaded_mainloop_wait(loop);
        }
        if (ok) {
            pa_context_set_subscribe_callback(context, &onEvent, this);
            if (pa_operation* op = pa_context_subscribe(context,
                    static_cast<pa_subscription_mask_t>(
                        PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                    nullptr, nullptr))
                pa_operation_unref(op);
            if (pa_operation* op = pa_context_get_server_info(context, &onServerInfo, this)) {
                while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                    pa_threaded_mainloop_wait(loop);
                pa_operation_unref(op);
            }
        }
        pa_threaded_mainloop_unlock(loop);
        return ok;
    }
};

PulseInputWatch::PulseInputWatch(Clock clock)
    : m_clock(std::move(clock))
    , m_nextTry(m_clock())
{
}

PulseInputWatch::~PulseInputWatch() = default;

PulseInputWatch::Connection* PulseInputWatch::connection()
{
    if (m_connection) {
        const QMutexLocker guard(&m_connection->lock);
        if (!m_connection->failed)
            return m_connection.get();
    }
    if (m_connection) {
        // A server that just went away is often back at once (a restarted PipeWire), so
        // the first try after a loss is not held back.
        m_connection.reset();
        m_nextTry = m_clock();
    }
    if (m_clock() < m_nextTry)
        return nullptr;
    ++m_attempts;
    m_connection = std::make_unique<Connection>();
    if (!m_connection->open()) {
        m_connection.reset();
        m_retryDelay = m_failuresInRow == 0 ? firstRetryDelay
                                            : std::min(2 * m_retryDelay, longestRetryDelay);
        ++m_failuresInRow;
        m_nextTry = m_clock() + m_retryDelay;
        return nullptr;
    }
    m_failuresInRow = 0;
    m_retryDelay = firstRetryDelay;
    return m_connection.get();
}

bool PulseInputWatch::isAvailable()
{
    return connection() != nullptr;
}

QByteArray PulseInputWatch::defaultInput()
{
    Connection* current = connection();
    if (!current)
        return {};
    const QMutexLocker guard(&current->lock);
    return current->name;
}

std::uint64_t PulseInputWatch::inputChanges()
{
    Connection* current = connection();
    if (!current)
        return 0;
    const QMutexLocker guard(&current->lock);
    return current->sourceChanges;
}

std::variant<std::unique_ptr<ServerCapture>, QString> PulseInputWatch::openCapture(
    std::shared_ptr<SampleStore> store, CaptureLost lost, std::chrono::milliseconds timeout)
{
    return PulseServerCapture::open(std::move(store), std::move(lost), timeout);
}
