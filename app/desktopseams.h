#pragma once

#include "messagepresenter.h"

class QWidget;

// Message boxes as the desktop shows them: modal over the given window, one button each.
class QtMessagePresenter : public MessagePresenter
{
public:
    explicit QtMessagePresenter(QWidget *parent);

    void information(const QString &title, const QString &text) override;
    void error(const QString &title, const QString &text) override;

private:
    QWidget *m_parent;
};
