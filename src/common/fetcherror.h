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

// The user ended the request; what it had written so far is gone. A note, where given, follows
// the sentence (say, that a program could not be ended).
class FetchCancelled : public FetchError
{
public:
    explicit FetchCancelled(const QString &note = QString())
        : FetchError(note.isEmpty() ? QStringLiteral("The download was cancelled.")
                                    : QStringLiteral("The download was cancelled. ") + note)
    {
    }
};
