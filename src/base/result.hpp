#pragma once

// A small expected-like carrier: a value or an error, never both. Errors
// travel as values through the whole library; nothing here throws. The
// member names are std::expected's, so that a C++23 build can make Result an
// alias of it.

#include <cassert>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velk_update {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class Result;

namespace result_detail {

// What and_then on a value of type T (void: no argument) returns.
template <class F, class T>
struct Invoked {
  using type = std::remove_cvref_t<std::invoke_result_t<F, T>>;
};
template <class F>
struct Invoked<F, void> {
  using type = std::remove_cvref_t<std::invoke_result_t<F>>;
};

template <class F, class T>
using invoked_t = typename Invoked<F, T>::type;

}  // namespace result_detail

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Unexpected<G> e) : state_(std::in_place_index<1>, std::move(e.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // f(value) -> Result<U, E>; an error passes through unchanged.
  template <class F>
  auto and_then(F&& f) && {
    using R = result_detail::invoked_t<F, T&&>;
    if (!has_value()) return R(unexpected(std::move(*this).error()));
    return std::invoke(std::forward<F>(f), std::move(*this).value());
  }

  // f(error) -> G; the value passes through unchanged.
  template <class F>
  auto transform_error(F&& f) && {
    using G = result_detail::invoked_t<F, E&&>;
    if (has_value()) return Result<T, G>(std::move(*this).value());
    return Result<T, G>(unexpected(std::invoke(std::forward<F>(f), std::move(*this).error())));
  }

  // f(error) -> Result<T, G>; the value passes through unchanged.
  template <class F>
  auto or_else(F&& f) && {
    using R = result_detail::invoked_t<F, E&&>;
    if (has_value()) return R(std::move(*this).value());
    return std::invoke(std::forward<F>(f), std::move(*this).error());
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Unexpected<G> e) : error_(std::move(e.error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

  // f() -> Result<U, E>; an error passes through unchanged.
  template <class F>
  auto and_then(F&& f) && {
    using R = result_detail::invoked_t<F, void>;
    if (!has_value()) return R(unexpected(std::move(*this).error()));
    return std::invoke(std::forward<F>(f));
  }

  // f(error) -> G.
  template <class F>
  auto transform_error(F&& f) && {
    using G = result_detail::invoked_t<F, E&&>;
    if (has_value()) return Result<void, G>();
    return Result<void, G>(unexpected(std::invoke(std::forward<F>(f), std::move(*this).error())));
  }

  // f(error) -> Result<void, G>.
  template <class F>
  auto or_else(F&& f) && {
    using R = result_detail::invoked_t<F, E&&>;
    if (has_value()) return R();
    return std::invoke(std::forward<F>(f), std::move(*this).error());
  }

 private:
  std::optional<E> error_;
};

}  // namespace velk_update
