/*
 * Keeps a private copy of the process environment in a map behind one mutex. Whichever store
 * access comes first fills the copy, and later reads and writes use the map. Writes also reach the
 * real environment until env_mark_threads_started is called. The cached helpers at the end keep
 * their results in variables owned by the caller, so a value once cached no longer follows
 * env_set.
 */
#include "platform/env.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern char** environ;

namespace {
struct Store {
    std::mutex lock;
    std::map<std::string, std::string> values;
    bool loaded = false;
    bool threads_started = false;
};

Store& store() {
    static Store s;
    return s;
}

// Caller holds the lock.
void load_process_environment(Store& s) {
    if (s.loaded) return;
    s.loaded = true;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        // Splits at the first '=', so "A=b=c" becomes A with "b=c". emplace keeps the first entry
        // when a name occurs twice.
        s.values.emplace(std::string(*e, (size_t)(eq - *e)), std::string(eq + 1));
    }
}
}  // namespace

bool env_get(const char* name, std::string* value) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    load_process_environment(s);
    auto it = s.values.find(name);
    if (it == s.values.end()) return false;
    if (value) *value = it->second;
    return true;
}

std::string env_get_or(const char* name, const char* fallback) {
    std::string v;
    return env_get(name, &v) ? v : std::string(fallback ? fallback : "");
}

void env_set(const char* name, const char* value) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    load_process_environment(s);
    s.values[name] = value;
    // setenv may move or replace strings another thread is reading through getenv, so it stops
    // once threads may exist.
    if (!s.threads_started) setenv(name, value, 1);
}

void env_unset(const char* name) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    load_process_environment(s);
    s.values.erase(name);
    if (!s.threads_started) unsetenv(name);
}

std::vector<std::string> env_block() {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    load_process_environment(s);
    std::vector<std::string> out;
    out.reserve(s.values.size());
    for (const auto& [name, value] : s.values) out.push_back(name + "=" + value);
    return out;
}

void env_mark_threads_started() {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    load_process_environment(s);
    s.threads_started = true;
}

int env_switch_default_on(int* cache, const char* name) {
    if (*cache < 0) {
        std::string v;
        *cache = (env_get(name, &v) && !v.empty() && v[0] == '0') ? 0 : 1;
    }
    return *cache;
}

int env_switch_default_off(int* cache, const char* name, char on_char) {
    // Negative means not read yet. Unset and empty values both cache 0.
    if (*cache < 0) {
        std::string v;
        *cache = (env_get(name, &v) && !v.empty() && v[0] == on_char) ? 1 : 0;
    }
    return *cache;
}

// A variable that is set but not numeric gives 0, not the fallback; "12abc" gives 12.
int env_int_cached(bool* cached, int* value, const char* name, int fallback) {
    if (!*cached) {
        std::string v;
        *value = env_get(name, &v) ? std::atoi(v.c_str()) : fallback;
        *cached = true;
    }
    return *value;
}
