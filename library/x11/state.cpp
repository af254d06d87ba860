/*
 * Gives the back end's shared record its storage.
 */
#include "state.h"

namespace x11 {

// Static storage starts zeroed: null connection, Seen::unknown, no questions.
State state;

}
