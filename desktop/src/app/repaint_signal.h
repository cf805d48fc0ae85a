// A handle any thread may use to wake the window's event loop at once. It may
// be made before the window, for workers started earlier; a request reaches
// the loop only while the window runner has it connected, and does nothing
// before the window exists or after it is gone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace app {

class RepaintSignal {
public:
    // How a request reaches the loop: the windowing system's empty event
    // unless a test stands in for it.
    using Post = std::function<void()>;
    RepaintSignal();
    explicit RepaintSignal(Post post);

    // Thread-safe; cheap enough to call after every message a worker sends.
    void request() const;

    // Called by the window runner only: requests reach the loop from connect()
    // until disconnect().
    void connect() const;
    void disconnect() const;

private:
    struct State {
        std::mutex mutex;
        bool connected = false;
        Post post;
    };
    std::shared_ptr<State> state_;
};

}  // namespace app
