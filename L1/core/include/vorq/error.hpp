// The one error value of vorq: an outermost message and the chain of its causes, outermost first.
// Every layer adds its own context message in front; the process entry prints the report form.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorq {

class Error {
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}
    Error(std::string message, std::vector<std::string> causes)
        : m_message(std::move(message)), m_causes(std::move(causes)) {}

    // A new error whose outermost message is `message` and whose causes are this error's chain.
    [[nodiscard]] Error context(std::string message) const {
        std::vector<std::string> causes;
        causes.reserve(m_causes.size() + 1);
        causes.push_back(m_message);
        causes.insert(causes.end(), m_causes.begin(), m_causes.end());
        return Error(std::move(message), std::move(causes));
    }

    // Short form: the outermost message alone.
    [[nodiscard]] const std::string& message() const { return m_message; }
    [[nodiscard]] const std::vector<std::string>& causes() const { return m_causes; }

    // Report form: "Error: " and the message, then "Caused by:" and the causes, and a final newline.
    [[nodiscard]] std::string report() const;

    bool operator==(const Error&) const = default;

private:
    std::string m_message;
    std::vector<std::string> m_causes;
};

// The system's text for an errno value in the form "{reason} (os error {n})".
std::string os_error_text(int errnum);

// How a Result's `*` and `->` reach its value: the value itself, unless the value's type says
// otherwise.
template <class T>
struct ResultAccess {
    static T& get(T& value) { return value; }
    static const T& get(const T& value) { return value; }
};

// Success with a value, or an Error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

    [[nodiscard]] bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    decltype(auto) operator*() & { return ResultAccess<T>::get(value()); }
    decltype(auto) operator*() const& { return ResultAccess<T>::get(value()); }
    auto* operator->() { return &ResultAccess<T>::get(value()); }
    const auto* operator->() const { return &ResultAccess<T>::get(value()); }

    const Error& error() const& { return std::get<1>(m_v); }
    Error&& error() && { return std::get<1>(std::move(m_v)); }

private:
    std::variant<T, Error> m_v;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}  // NOLINT(implicit)

    [[nodiscard]] bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return m_error; }
    Error&& error() && { return std::move(m_error); }

private:
    Error m_error{std::string()};
    bool m_failed = false;
};

using Status = Result<void>;

}  // namespace vorq
