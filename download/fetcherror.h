#pragma once

#include <stdexcept>

#include <QString>

// A failed fetch. The text is what the user reads under "An error occurred during download:",
// so it is never empty and says what went wrong in the user's terms.
class FetchError : public std::runtime_error
{
public:
    explicit FetchError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }

    QString text() const { return m_text; }

private:
    QString m_text;
};

// The user ended the request; what it had written so far is gone.
class FetchCancelled : public FetchError
{
public:
    FetchCancelled()
        : FetchError(QStringLiteral("The download was cancelled."))
    {
    }
};
