#pragma once
// The one way asynchronous answers are kept safe. Alerts, ads, notifications,
// HTTP, the camera, the photo picker and the social clients all answer
// later, on the event thread, after whoever asked may be gone:
//
//  - The asker keeps a Request (move-only, like eng::Timer). Destroying or
//    cancelling it drops the callback, so a callback that captures `this`
//    of the Request's owner can never run once the owner is gone.
//  - The service keeps only the Answer, which holds the callback weakly:
//    calling it after the Request is gone does nothing.
//  - Anything else that may outlive an object refers to it by a WeakRef,
//    which resolves to nothing once the object's Lifetime has ended; what
//    only needs to know whether it still lives (a tween of a screen) keeps
//    its LifeWatch.
//
// Nothing else tells whether an asker is still there: no flag or counter
// of one's own.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace eng {

namespace detail {
struct PendingBase {
    bool cancelled = false;
    virtual ~PendingBase() = default;
    virtual void dropCallback() = 0;
    virtual bool hasCallback() const = 0;
};
template <class Signature>
struct Pending final : PendingBase {
    std::function<Signature> callback;
    void dropCallback() override { callback = nullptr; }
    bool hasCallback() const override { return static_cast<bool>(callback); }
};
}  // namespace detail

// The asker's half: the answer is wanted while this lives.
class Request {
public:
    Request() = default;
    template <class Signature>
    explicit Request(std::shared_ptr<detail::Pending<Signature>> p) : p_(std::move(p)) {}
    Request(Request&&) noexcept = default;
    Request& operator=(Request&& o) noexcept {
        if (this != &o) {
            cancel();
            p_ = std::move(o.p_);
        }
        return *this;
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() { cancel(); }

    void cancel() {
        if (p_) {
            p_->cancelled = true;
            p_->dropCallback();
        }
        p_.reset();
    }
    // True until a one-time answer was delivered or the request was cancelled.
    bool pending() const { return p_ && !p_->cancelled && p_->hasCallback(); }

private:
    std::shared_ptr<detail::PendingBase> p_;
};

// The answering service's half. Copyable; every copy reaches the same asker.
template <class... Args>
class Answer {
public:
    Answer() = default;
    explicit Answer(std::weak_ptr<detail::Pending<void(Args...)>> p) : p_(std::move(p)) {}

    // A one-time answer: delivered at most once, then the request is done.
    // False when nobody waits for it any more.
    bool operator()(Args... args) const {
        auto p = p_.lock();
        if (!p || p->cancelled || !p->callback) return false;
        auto callback = std::move(p->callback);  // the callback may end its own Request
        p->callback = nullptr;
        callback(std::forward<Args>(args)...);
        return true;
    }
    // One of a stream of answers (events): the asker goes on listening.
    bool deliver(Args... args) const {
        auto p = p_.lock();
        if (!p || p->cancelled || !p->callback) return false;
        auto callback = p->callback;  // a copy: the callback may end its own Request
        callback(std::forward<Args>(args)...);
        return true;
    }
    bool wanted() const {
        auto p = p_.lock();
        return p && !p->cancelled && p->callback;
    }

private:
    std::weak_ptr<detail::Pending<void(Args...)>> p_;
};

// A request for `callback`: the asker keeps the Request, the service the Answer.
template <class... Args>
std::pair<Request, Answer<Args...>> makeRequest(std::type_identity_t<std::function<void(Args...)>> callback) {
    auto p = std::make_shared<detail::Pending<void(Args...)>>();
    p->callback = std::move(callback);
    Answer<Args...> answer{std::weak_ptr<detail::Pending<void(Args...)>>(p)};
    return {Request(std::move(p)), std::move(answer)};
}

template <class T>
class WeakRef;
// Says only whether an object still lives.
using LifeWatch = WeakRef<const void>;

// Ends when its owner is destroyed; the owner hands out WeakRefs to itself.
// Declare it as the owner's last member. Copying an owner gives the copy a
// life of its own.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) {}
    Lifetime& operator=(const Lifetime&) { return *this; }

    template <class T>
    WeakRef<T> weakRef(T& self) const {
        return WeakRef<T>(&self, token_);
    }
    LifeWatch watch() const;
    bool ended() const { return !token_; }
    // Ends it now: for a destructor that still calls out before it is done.
    void end() { token_.reset(); }

private:
    std::shared_ptr<char> token_ = std::make_shared<char>();
};

// A reference that resolves to nothing once its object is gone. Resolving
// it is the first thing a late callback does.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    T* get() const { return life_.expired() ? nullptr : p_; }
    explicit operator bool() const { return get() != nullptr; }
    bool expired() const { return life_.expired(); }

private:
    friend class Lifetime;
    WeakRef(T* p, const std::shared_ptr<char>& life) : p_(p), life_(life) {}
    T* p_ = nullptr;
    std::weak_ptr<char> life_;
};

inline LifeWatch Lifetime::watch() const { return LifeWatch(token_.get(), token_); }

}  // namespace eng
