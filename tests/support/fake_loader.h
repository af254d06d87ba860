// The module loader of a simulated system: the loader seam's three functions
// (common/loader.h) answered from the table of modules and exports that the
// simulated system linked into the program describes, with counts of loads,
// releases, look-ups and calls, a log of the calls, and failures scripted
// per module, per export and per call.
//
// A program links one simulated system, which defines `simulated_system`;
// its own reset calls reset() here. The functions take the system's own
// enumerations of modules and calls (numbered from 0 in table order), so that
// each system hands them on under its own names. It allocates nothing.
#ifndef KESTRAPOD_TESTS_SUPPORT_FAKE_LOADER_H
#define KESTRAPOD_TESTS_SUPPORT_FAKE_LOADER_H

#include "common/loader.h"

namespace fake_loader {

constexpr int max_modules = 8;
constexpr int max_calls = 64;
constexpr int max_log = 8192;
constexpr int max_removed_exports = 8;
constexpr int max_export_name = 64;

// One exported function: the module it is exported from (an index into the
// system's files), its name, its address. A system lists its exports in the
// order of its calls, so that an export's index is its call's number.
struct Export {
    int module;
    const char *name;
    kestrapod::Export address;
};

struct System {
    const char *const *module_files;
    int module_count;
    const Export *exports;
    int export_count;
    bool file_names_ignore_case; // as Windows' loader compares them
};

// Defined by the simulated system the program links.
extern const System simulated_system;

template <typename Function> kestrapod::Export as_export(Function function)
{
    return reinterpret_cast<kestrapod::Export>(function);
}

struct Failure {
    int skip;
    int times; // negative: for ever
};

struct State {
    bool load_fails[max_modules];
    int loads[max_modules];
    int releases[max_modules];
    int lookups;
    char removed_exports[max_removed_exports][max_export_name];
    int removed_export_count;

    int calls[max_calls];
    Failure failures[max_calls];
    int log[max_log];
    int log_length;
};

extern State state;

// Nothing scripted, every count 0, the log empty.
void reset();
// Lifts every scripted failure: each module loads, each export is found and
// no call fails; the counts and the log stay as they are.
void heal();

// ---- modules and exports
template <typename Module> void fail_load(Module module) { state.load_fails[static_cast<int>(module)] = true; }
void remove_export(const char *name); // its module lacks the name
template <typename Module> int loads(Module module) { return state.loads[static_cast<int>(module)]; }
template <typename Module> int releases(Module module) { return state.releases[static_cast<int>(module)]; }
inline int lookups() { return state.lookups; }
// The name an entry point is looked up by.
template <typename Call> const char *call_name(Call call) { return simulated_system.exports[static_cast<int>(call)].name; }

// ---- calls
// Counts and logs a call; true when a scripted failure applies. Every
// simulated call passes here, so it is compiled into each of them.
inline __attribute__((always_inline)) bool enter(int call)
{
    ++state.calls[call];
    if (__builtin_expect(state.log_length < max_log, 1))
        state.log[state.log_length++] = call;
    Failure &failure = state.failures[call];
    if (__builtin_expect(failure.times == 0, 1))
        return false;
    if (failure.skip > 0) {
        --failure.skip;
        return false;
    }
    if (failure.times > 0)
        --failure.times;
    return true;
}

template <typename Call> int calls(Call call) { return state.calls[static_cast<int>(call)]; }
// The next calls of `call` fail (after `skip` that succeed), `times` of them,
// or all from then on when `times` is negative. What failing means is the
// simulated system's to say, per call.
template <typename Call> void fail(Call call, int skip = 0, int times = -1)
{
    state.failures[static_cast<int>(call)] = Failure{skip, times};
}
// Every call since reset, in order (the first max_log of them).
inline int call_log_length() { return state.log_length; }
inline int call_log(int index) { return state.log[index]; }
template <typename Call> int count_in_log(Call call, int from, int to)
{
    int n = 0;
    for (int i = from; i < to && i < state.log_length; ++i)
        n += state.log[i] == static_cast<int>(call);
    return n;
}

}

#endif
