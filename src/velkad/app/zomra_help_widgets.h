#pragma once
// Help affordances of the user interface: a help button, a dialog's or
// wizard's help request, a menu action or the help key opens one page of the
// online knowledge base, chosen by a topic name that the caller picks.
//
// One shared handler (created on first use, kept until the program ends)
// maps each enrolled widget to its topic. Enrolling removes every other
// reaction to the widget's trigger signal, so a widget enrolled twice opens
// only its latest topic. GUI thread only.

#include <QObject>
#include <QString>
#include <QUrl>

class QAbstractButton;
class QAction;
class QDialogButtonBox;
class QPushButton;
class QSignalMapper;
class QWidget;
class QWizard;

// Turns a triggered widget into its topic and opens it.
class TopicShowHandler : public QObject
{
    Q_OBJECT

public:
    TopicShowHandler();
    ~TopicShowHandler() override;

    QSignalMapper* signalMap() const { return m_map; }

public slots:
    // Logs the topic's link and hands it to the desktop's default handler.
    void showTopic(const QString& topic);

private:
    QSignalMapper* m_map;
};

namespace help {

// The page of `topic` on the knowledge base of the maker's cloud host
// (BrandService::serverUrl()), for this build's version and the language of
// the user setting "languageSelection" (the system locale's name without it),
// read at each call.
QUrl topicLink(const QString& topic);

void enroll(QAbstractButton* button, const QString& topic);   // clicked()
void enroll(QDialogButtonBox* box, const QString& topic);     // helpRequested()
void enroll(QWizard* wizard, const QString& topic);           // helpRequested()
void enroll(QAction* action, const QString& topic);           // triggered()
// The standard help key opens `topic` while the focus is in `widget` or one
// of its children (a new shortcut owned by `widget`).
void addShortcut(QWidget* widget, const QString& topic);

// The anchor to the topic's link with `text`; ` style= "..."` when `style`
// is not empty.
QString makeHtmlLink(const QString& topic, const QString& text, const QString& style);
// The sentence "More info here." with "here" linked to the topic.
QString moreInfoHere(const QString& topic, const QString& style);
// A new "Help" push button without parent, enrolled for `topic`.
QPushButton* makeHelpButton(const QString& topic);
// Opens the topic at once.
void showTopic(const QString& topic);

} // namespace help
