#pragma once

#include <functional>

namespace norl
{

/** SIGTERM, SIGHUP and SIGINT as a request to quit, for the standalone application.

    Session managers, logout and `kill` end a program with SIGTERM, a closed terminal with SIGHUP,
    Ctrl+C in it with SIGINT. Their default action ends the process at once, and the framework's
    own SIGINT handler quits without the close button's path: either way the application's last
    state is never saved. While held, each of them instead runs an action on the message thread,
    by default the path the window's close button takes.

    Only the first SIGINT is ours: the handler then falls back to the default action, so that a
    second Ctrl+C still ends a program whose quit hangs at once, as users expect of a terminal.

    The handler only writes a byte to a pipe (async-signal-safe); the message thread's event loop
    watches the pipe and runs the action there, so no thread of ours is involved. A signal that
    was ignored when the first hold came (a program started with `nohup`) stays ignored.

    Holds are counted, one per processor of the application: the first installs the handlers, the
    release matching it puts back the ones they replaced. Without a message manager a hold
    installs nothing, since nothing would then run the action. Call from the message thread.
*/
class QuitOnSignal final
{
public:
    using Action = std::function<void()>;

    /** Asks the running application to quit as its window's close button does: the framework's
        standalone wrapper saves the processor's state, closes any dialog, then quits, and saves
        its settings file on the way out. */
    static void askApplicationToQuit();

    /** Takes a hold; the first one installs the handlers, with the action to run for a signal
        that arrives while any hold remains. */
    static void hold (Action onSignal = askApplicationToQuit);

    /** Gives a hold back; the last one restores the handlers the first replaced. */
    static void release();

    /** True while our handlers are installed. */
    static bool isInstalled();

    QuitOnSignal() = delete;
};

} // namespace norl
