#pragma once

#include <optional>
#include <utility>

#include <QString>
#include <QtGlobal>

// What a helper function gives back where it can fail: its value, or the reason it failed. Work
// that ends later reports through Job and JobResult instead.
//
// The reason is what the user reads, in the words the helper's own contract gives: a sentence,
// or a clause that the caller sets into a sentence of its own. It is never empty: a failure made
// with an empty reason (a system call that gave no text, say) reads a generic sentence. That
// case is not asserted: the reason often comes from outside, and a vague message serves a user
// better than an aborted program or an empty box.
//
// A success is made from the value, explicitly, so that a text meant as a reason can never pass
// for the value of a Result<QString>. Result<> (Result<void>) carries no value: it is a success
// when default-constructed or made by success().
//
//     Result<QString> moved = moveOut(...);
//     if (!moved)
//         return Result<>::failure(moved.reason());
//     use(moved.value());
//
// value() and take() may be called on a success only; reason() is empty on a success.

// The reason a failure made with an empty one reads.
inline QString unknownFailureReason()
{
    return QStringLiteral("Clipwarden was not told why this failed.");
}

template <typename T = void>
class [[nodiscard]] Result
{
public:
    explicit Result(const T &value)
        : m_value(value)
    {
    }
    explicit Result(T &&value)
        : m_value(std::move(value))
    {
    }

    static Result failure(const QString &reason) { return Result(Failed{}, reason); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T &value() const &
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T &value() &
    {
        Q_ASSERT(ok());
        return *m_value;
    }

    // Moves the value out, for values that cannot be copied (std::unique_ptr). The Result keeps a
    // moved-from value and still counts as a success.
    T take()
    {
        Q_ASSERT(ok());
        return std::move(*m_value);
    }

    const QString &reason() const { return m_reason; }

private:
    struct Failed
    {
    };
    Result(Failed, const QString &reason)
        : m_reason(reason.isEmpty() ? unknownFailureReason() : reason)
    {
    }

    std::optional<T> m_value;
    QString m_reason;
};

template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;

    static Result success() { return Result(); }
    static Result failure(const QString &reason)
    {
        Result result;
        result.m_ok = false;
        result.m_reason = reason.isEmpty() ? unknownFailureReason() : reason;
        return result;
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }

    const QString &reason() const { return m_reason; }

private:
    bool m_ok = true;
    QString m_reason;
};
