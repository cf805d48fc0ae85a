// A handle any thread may use to wake the window's event loop at once. After
// the window is gone a request does nothing.
#pragma once

#include <memory>
#include <mutex>

namespace shell {

class RepaintSignal {
public:
    RepaintSignal();

    // Thread-safe; cheap enough to call after every message a worker sends.
    void request() const;

    // Called by the window runner only: from then on requests do nothing.
    void disconnect() const;

private:
    struct State {
        std::mutex mutex;
        bool connected = true;
    };
    std::shared_ptr<State> state_;
};

}  // namespace shell
