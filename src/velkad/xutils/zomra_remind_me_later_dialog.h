#pragma once
// Asks whether to do something now, later or not at all. "Later" stores the
// moment of the next reminder under a user settings key; until it has passed
// the question is not asked again.
//
// Results: 1 for the accept button, 2 for the remind-me-later button, 0
// (rejected) for Cancel, Escape or closing the window. GUI thread only.

#include <QDialog>
#include <QString>

class ZomraRemindMeLaterDialog : public QDialog
{
    Q_OBJECT

public:
    // Title: the application name; `heading` above the rich `text`. Empty
    // button texts become "Now" and "Remind Me Later".
    ZomraRemindMeLaterDialog(const QString& heading, const QString& text, QString acceptText, QString laterText,
                             QWidget* parent);

    // True when the user chose to do it now (the key is then removed). When
    // the moment stored under `key` lies ahead, returns false without asking;
    // "later" stores now + `days` days; Cancel stores nothing.
    static bool shouldBeDoneNow(const QString& key, const QString& heading, const QString& text, int days,
                                QString acceptText, QString laterText, QWidget* parent);
};
