// Typed channels between threads: many senders, one receiver, bounded or
// unbounded. A channel closes for the receiver when every sender is gone (it
// still drains what was sent), and for the senders when the receiver is gone.
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/result.h"

namespace platform {

enum class SendError {
    Full,    // a bounded channel holds its capacity; only `try_send` reports it
    Closed,  // the receiver is gone
};

enum class ReceiveError {
    Empty,     // nothing waiting; only the non-waiting forms report it
    Closed,    // nothing waiting and every sender is gone
};

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    std::optional<std::size_t> capacity;  // absent: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;

    bool has_room() const { return !capacity || items.size() < *capacity; }
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { close(); }

    // Drops this sender's share; the last one closes the channel.
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->readable.notify_all();
        state_.reset();
    }

    // Never waits. The value is moved from only when it was accepted, so a
    // refused value can be offered again.
    Status<SendError> try_send(T&& value) {
        if (!state_) return fail(SendError::Closed);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return fail(SendError::Closed);
            if (!state_->has_room()) return fail(SendError::Full);
            state_->items.push_back(std::move(value));
        }
        state_->readable.notify_one();
        return {};
    }

    // Waits while a bounded channel is full; fails only when the receiver is gone.
    Status<SendError> send(T&& value) {
        if (!state_) return fail(SendError::Closed);
        {
            std::unique_lock lock(state_->mutex);
            state_->writable.wait(lock, [&] { return !state_->receiver_alive || state_->has_room(); });
            if (!state_->receiver_alive) return fail(SendError::Closed);
            state_->items.push_back(std::move(value));
        }
        state_->readable.notify_one();
        return {};
    }

private:
    template <class U>
    friend struct Channel;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Ends the channel for the senders; what was waiting is dropped.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
        }
        state_->writable.notify_all();
        state_.reset();
    }

    Result<T, ReceiveError> try_receive() {
        if (!state_) return fail(ReceiveError::Closed);
        std::unique_lock lock(state_->mutex);
        return take(lock);
    }

    // Waits until a value arrives or every sender is gone.
    Result<T, ReceiveError> receive() {
        if (!state_) return fail(ReceiveError::Closed);
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
        return take(lock);
    }

    // Waits at most `timeout`; Empty when nothing came in that time.
    template <class Rep, class Period>
    Result<T, ReceiveError> receive_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return fail(ReceiveError::Closed);
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_for(lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
        return take(lock);
    }

private:
    template <class U>
    friend struct Channel;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    Result<T, ReceiveError> take(std::unique_lock<std::mutex>& lock) {
        if (state_->items.empty()) return fail(state_->senders == 0 ? ReceiveError::Closed : ReceiveError::Empty);
        T value = std::move(state_->items.front());
        state_->items.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// Both ends of a new channel; the sender can be copied for more senders.
template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;

    static Channel make(std::optional<std::size_t> capacity) {
        auto state = std::make_shared<detail::ChannelState<T>>();
        state->capacity = capacity;
        return Channel{Sender<T>(state), Receiver<T>(state)};
    }
};

template <class T>
Channel<T> make_bounded_channel(std::size_t capacity) {
    assert(capacity > 0);
    return Channel<T>::make(capacity);
}

template <class T>
Channel<T> make_unbounded_channel() {
    return Channel<T>::make(std::nullopt);
}

}  // namespace platform
