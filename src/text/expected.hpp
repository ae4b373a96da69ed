#pragma once
// Early returns for functions that answer std::expected<T, std::string>: a failure of a call
// they make is handed up unchanged, whatever that call's value type.

#include <expected>
#include <utility>

// `auto var = expr;` and, when `var` holds an error, returns that error. A statement of its
// own: it declares `var` in the enclosing scope.
#define ORVANE_TRY(var, expr) \
  auto var = (expr);          \
  if (!var) return std::unexpected(std::move(var.error()))

// Evaluates `expr` and, when it holds an error, returns that error; a value is dropped.
#define ORVANE_TRY_VOID(expr)                                 \
  do {                                                        \
    if (auto orvane_try_ = (expr); !orvane_try_) {            \
      return std::unexpected(std::move(orvane_try_.error())); \
    }                                                         \
  } while (false)
