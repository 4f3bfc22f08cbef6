#pragma once
// The boundary between Qt's event loop and our code: a paint event, or a graph's
// question to its data source, must not let an exception out, since Qt does not
// carry exceptions through its event loop (the process would end). guarded() runs
// the work and answers its value; when the work throws, it logs where and what and
// answers an empty value (the given fallback, else a value-initialised one).
//
//   void View::paintEvent(QPaintEvent* e) { platform::guarded("View::paintEvent", [&] { paint(e); }); }
//   const double y = platform::guarded("numberForPlot", [&] { return source->numberForPlot(p, 1, i); }, qQNaN());

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace platform {

// Logs an exception that reached a boundary; what is null for one that is no
// std::exception.
void logEscapedException(const char* where, const char* what) noexcept;

template <class Work, class Result = std::invoke_result_t<Work&>>
Result guarded(const char* where, Work&& work, Result fallback = Result()) noexcept requires(!std::is_void_v<Result>) {
    try {
        return std::invoke(work);
    } catch (const std::exception& e) {
        logEscapedException(where, e.what());
    } catch (...) {
        logEscapedException(where, nullptr);
    }
    return fallback;
}

template <class Work>
void guarded(const char* where, Work&& work) noexcept requires std::is_void_v<std::invoke_result_t<Work&>> {
    try {
        std::invoke(work);
    } catch (const std::exception& e) {
        logEscapedException(where, e.what());
    } catch (...) {
        logEscapedException(where, nullptr);
    }
}

}  // namespace platform
