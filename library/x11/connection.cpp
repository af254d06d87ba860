#include "connection.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "clock.h"
#include "entry_points.h"
#include "probe.h"
#include "state.h"

namespace kestrapod::x11 {

namespace {

constexpr char xinput_name[] = "XInputExtension";

int fail()
{
    close_connection();
    return 0;
}

// The root window of the screen XCB chose; 0 when the set-up has none.
xcb_window_t root_of(const xcb_setup_t *setup, int screen)
{
    xcb_screen_iterator_t roots = entry_points.xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        entry_points.xcb_screen_next(&roots);
    return roots.rem > 0 ? roots.data->root : 0;
}

// An unmapped input-only window: a client that owns no resource cannot be
// addressed by KillClient (xkill -id), so without one the library's
// connection could not be ended from outside as every other client's can.
// Its id is the client's resource base, the first id of its range.
void create_own_window(const xcb_setup_t *setup)
{
    const uint32_t override_redirect = 1;
    entry_points.xcb_create_window(state.connection, 0, setup->resource_id_base, state.root, 0, 0, 1, 1, 0,
                                   XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                                   &override_redirect);
}

}

int open_connection(uint64_t deadline)
{
    int probe = -1;
    if (probe_server(deadline, probe) == Probe::silent)
        return 0;
    int screen = 0;
    state.connection = entry_points.xcb_connect(nullptr, &screen);
    if (probe >= 0)
        close(probe);
    if (entry_points.xcb_connection_has_error(state.connection))
        return fail();
    const xcb_setup_t *setup = entry_points.xcb_get_setup(state.connection);
    if (!setup || !(state.root = root_of(setup, screen)))
        return fail();
    create_own_window(setup);

    // XInput's requests find its opcode through XCB, which would ask the
    // server and wait for the answer: so it is asked ahead, and its answer
    // is in once the answer to the same question asked after it is.
    entry_points.xcb_prefetch_extension_data(state.connection, entry_points.xcb_input_id);
    const xcb_query_extension_cookie_t asked =
        entry_points.xcb_query_extension(state.connection, sizeof xinput_name - 1, xinput_name);
    Answer answer;
    if (!send_requests() || !await_answer(asked.sequence, deadline, answer) || !answer.reply)
        return fail();
    const auto *extension = static_cast<const xcb_query_extension_reply_t *>(answer.reply);
    const int present = extension->present;
    state.xi_opcode = extension->major_opcode;
    entry_points.free(answer.reply);
    return present ? 1 : fail();
}

void close_connection()
{
    if (state.connection)
        entry_points.xcb_disconnect(state.connection);
    state.connection = nullptr;
}

int connection_broken() { return state.connection && entry_points.xcb_connection_has_error(state.connection); }

int send_requests()
{
    // XCB writes with writev, which raises SIGPIPE when the server closed
    // the connection since XCB last read from it. It is held back for this
    // thread alone, and taken when it came, unless the thread already had
    // one waiting.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool had_one = sigismember(&pending, SIGPIPE);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &mask);
    const int flushed = entry_points.xcb_flush(state.connection) > 0;
    sigpending(&pending);
    if (!had_one && sigismember(&pending, SIGPIPE)) {
        const timespec at_once = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &at_once);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    return flushed && !connection_broken();
}

int take_answer(unsigned int request, Answer &answer)
{
    answer.reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!entry_points.xcb_poll_for_reply(state.connection, request, &answer.reply, &error))
        return 0;
    // A broken connection answers every request, with nothing.
    answer.failed = error != nullptr || (!answer.reply && connection_broken());
    if (error)
        entry_points.free(error);
    return 1;
}

int await_answer(unsigned int request, uint64_t deadline, Answer &answer)
{
    if (take_answer(request, answer))
        return 1;
    pollfd connection = {entry_points.xcb_get_file_descriptor(state.connection), POLLIN, 0};
    for (;;) {
        const int wait = ms_until(deadline);
        if (wait == 0)
            return 0;
        if (poll(&connection, 1, wait) < 0 && errno != EINTR)
            return 0;
        if (take_answer(request, answer))
            return 1;
    }
}

}
