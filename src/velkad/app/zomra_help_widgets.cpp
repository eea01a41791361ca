#include "velkad/app/zomra_help_widgets.h"

#include "velkad/app/zomra_help_topics.h"
#include "velkad/app/zomra_settings_keys.h"

#include "libvelkad/services/zomra_brand_service.h"
#include "libvelkad/services/zomra_build_info.h"
#include "libvelkad/services/zomra_lightweight_services.h"
#include "libvelkad/services/zomra_settings_service.h"

#include <zomra/log/Log.h>

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalMapper>
#include <QWizard>

TopicShowHandler::TopicShowHandler()
    : m_map(new QSignalMapper(this))
{
    connect(m_map, &QSignalMapper::mappedString, this, &TopicShowHandler::showTopic);
}

TopicShowHandler::~TopicShowHandler() = default;

void TopicShowHandler::showTopic(const QString& topic)
{
    const QUrl link = help::topicLink(topic);
    ZOMRA_LOG(zomra::log::debug) << "showHelp: " << link.toString(QUrl::FullyEncoded);
    QDesktopServices::openUrl(link);
}

namespace help {

namespace {

TopicShowHandler& handler()
{
    static TopicShowHandler shared;
    return shared;
}

// Maps `sender` to `topic` and makes `signal` its only connection, to the map.
template <typename Sender, typename Signal>
void enrollSignal(Sender* sender, Signal signal, const QString& topic)
{
    QSignalMapper* map = handler().signalMap();
    map->setMapping(sender, topic);
    QObject::disconnect(sender, signal, nullptr, nullptr);
    QObject::connect(sender, signal, map, qOverload<>(&QSignalMapper::map));
}

} // namespace

QUrl topicLink(const QString& topic)
{
    const QString language =
        velkad::serviceSettings()->user(false)->value(zomra::settingsKeys().languageSelection).toString();
    return topicUrl(velkad::serviceBrand()->serverUrl(), topic, velkad::build::buildVersion(), language);
}

void enroll(QAbstractButton* button, const QString& topic) { enrollSignal(button, &QAbstractButton::clicked, topic); }

void enroll(QDialogButtonBox* box, const QString& topic) { enrollSignal(box, &QDialogButtonBox::helpRequested, topic); }

void enroll(QWizard* wizard, const QString& topic) { enrollSignal(wizard, &QWizard::helpRequested, topic); }

void enroll(QAction* action, const QString& topic) { enrollSignal(action, &QAction::triggered, topic); }

void addShortcut(QWidget* widget, const QString& topic)
{
    auto* shortcut = new QShortcut(QKeySequence::HelpContents, widget);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QSignalMapper* map = handler().signalMap();
    map->setMapping(shortcut, topic);
    QObject::connect(shortcut, &QShortcut::activated, map, qOverload<>(&QSignalMapper::map));
}

QString makeHtmlLink(const QString& topic, const QString& text, const QString& style)
{
    return makeHtmlLink(topicLink(topic), text, style);
}

QString moreInfoHere(const QString& topic, const QString& style)
{
    return QObject::tr("More info %1.").arg(makeHtmlLink(topic, QObject::tr("here"), style));
}

QPushButton* makeHelpButton(const QString& topic)
{
    auto* button = new QPushButton(QObject::tr("Help"));
    enroll(button, topic);
    return button;
}

void showTopic(const QString& topic) { handler().showTopic(topic); }

} // namespace help
