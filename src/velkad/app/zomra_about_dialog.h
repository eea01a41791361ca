#pragma once
// The program's "about" box: its title and version, links to the terms of
// use and the privacy policy, and a browsable list of the licence notices of
// the libraries it relies on (compiled-in resources). All product wording
// comes from the brand service.
//
// The caller runs it modally; it has no result beyond closing. Links that
// leave the notices page open in the desktop browser, never inside the
// dialog.

#include <QDialog>
#include <QUrl>

class QLabel;
class QWebEngineView;

class ZomraAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZomraAboutDialog(QWidget* parent);

public slots:
    // Hands `url` to the desktop's default handler.
    void linkClicked(QUrl url);

private:
    void updateUi();

    QLabel* m_info = nullptr;
    QWebEngineView* m_notices = nullptr;
};
