#pragma once

class QLabel;
class QString;

// Shows text on the label's one line, never cut off unseen: the label grows from minimumWidth up
// to maximumWidth about its centre to hold all of it; a text wider still ends in "…", and the
// whole of it becomes the label's tooltip, which it has at no other time. The height stays.
void showFittedText(QLabel *label, const QString &text, int minimumWidth, int maximumWidth);
