#pragma once

#include "account/AccountFailure.h"

#include <concepts>
#include <utility>
#include <variant>

namespace Account {

// The value of an account operation, or the failure that took its place.
template <typename T> class Result {
public:
    // An empty value; lets a result be waited for like any other value.
    Result() requires std::default_initializable<T> : m_state(std::in_place_index<0>) { }
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure))
    {
    }

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const T& value() const { return std::get<0>(m_state); }
    [[nodiscard]] T& value() { return std::get<0>(m_state); }
    [[nodiscard]] const Failure& failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, Failure> m_state;
};

// Operations that only succeed or fail.
template <> class Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : m_failure(std::move(failure))
        , m_failed(true)
    {
    }

    [[nodiscard]] bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Failure& failure() const { return m_failure; }

private:
    Failure m_failure = Failure::offline();
    bool m_failed = false;
};

} // namespace Account
