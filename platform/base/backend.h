// Every outside fact (clock, sound, tray, message boxes) is reached through one backend of its
// kind. main() chooses the real ones and tests choose fakes; nothing is ever chosen silently, so a
// test that forgets to install a fake stops with a message instead of opening a real dialog.
#pragma once

#include <cstdio>
#include <cstdlib>

template <class Interface> class Backend {
public:
    static Interface &Get() {
        if (!current_) {
            std::fprintf(stderr, "tollmere: no %s backend has been chosen\n", Interface::Kind);
            std::abort();
        }
        return *current_;
    }
    static Interface *Use(Interface *backend) {
        Interface *previous = current_;
        current_ = backend;
        return previous;
    }

private:
    static inline Interface *current_ = nullptr;
};

// Installs a backend for the lifetime of a scope and puts the previous one back afterwards.
template <class Interface> class UseBackend {
public:
    explicit UseBackend(Interface &backend) : previous_(Backend<Interface>::Use(&backend)) {}
    ~UseBackend() { Backend<Interface>::Use(previous_); }
    UseBackend(const UseBackend &) = delete;
    UseBackend &operator=(const UseBackend &) = delete;

private:
    Interface *previous_;
};
