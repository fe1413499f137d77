#include "QuitOnSignal.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace norl
{
namespace
{
constexpr std::array<int, 3> kSignals { SIGTERM, SIGHUP, SIGINT };

// Signals whose handler the kernel resets to the default action as it delivers the first one.
constexpr bool isOnlyOnce (int signal) { return signal == SIGINT; }

// The pipe is opened once and kept for the life of the process: a handler that began on another
// thread just before the handlers were restored may still write to it, and a descriptor closed
// meanwhile could already name someone else's file.
int readEnd = -1;
std::atomic<int> writeEnd { -1 };
static_assert (std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

std::mutex mutex;
int holds = 0;
bool installed = false;
QuitOnSignal::Action action;
std::array<struct sigaction, kSignals.size()> replaced {};
std::array<bool, kSignals.size()> taken {};

void onSignal (int)
{
    const int savedErrno = errno;
    const char byte = 1;

    // A full pipe already holds a request, so a byte that does not fit is not missed.
    [[maybe_unused]] const auto written = ::write (writeEnd.load (std::memory_order_relaxed), &byte, 1);
    errno = savedErrno;
}

bool openPipe()
{
    if (readEnd >= 0)
        return true;

    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;

    readEnd = ends[0];
    writeEnd.store (ends[1]);
    return true;
}

void drainPipe()
{
    char bytes[64];
    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
    {
    }
}

// On the message thread. Signals that came together make one request.
void onPipeReadable (int)
{
    drainPipe();

    QuitOnSignal::Action toRun;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        toRun = action; // a copy: the action may release the last hold
    }

    if (toRun)
        toRun();
}
} // namespace

void QuitOnSignal::askApplicationToQuit()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}

void QuitOnSignal::hold (Action onSignalAction)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (holds++ > 0 || juce::MessageManager::getInstanceWithoutCreating() == nullptr || ! openPipe())
        return;

    drainPipe(); // what a signal left there during the previous hold's last moments
    action = std::move (onSignalAction);
    juce::LinuxEventLoop::registerFdCallback (readEnd, onPipeReadable);

    for (size_t i = 0; i < kSignals.size(); ++i)
    {
        struct sigaction current
        {
        };
        ::sigaction (kSignals[i], nullptr, &current);
        taken[i] = current.sa_handler != SIG_IGN;

        struct sigaction handler
        {
        };
        handler.sa_handler = onSignal;
        sigemptyset (&handler.sa_mask);
        handler.sa_flags = SA_RESTART; // the other threads' blocking calls go on as if nothing happened
        if (isOnlyOnce (kSignals[i]))
            handler.sa_flags |= static_cast<int> (SA_RESETHAND); // an unsigned constant here

        if (taken[i])
            ::sigaction (kSignals[i], &handler, &replaced[i]);
    }

    installed = true;
}

void QuitOnSignal::release()
{
    const std::lock_guard<std::mutex> lock (mutex);
    jassert (holds > 0);

    if (holds == 0 || --holds > 0 || ! installed)
        return;

    for (size_t i = 0; i < kSignals.size(); ++i)
        if (taken[i])
            ::sigaction (kSignals[i], &replaced[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    action = nullptr;
    installed = false;
}

bool QuitOnSignal::isInstalled()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return installed;
}

} // namespace norl
