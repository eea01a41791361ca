#pragma once
// The text of the failure recorded in the application-state service: a
// one-line message for the log and the failed report, and a cause with
// possible reasons for the report's failure section.

#include <QString>
#include <QStringList>

namespace zomra::failure_message {

// The message of the recorded failure; empty when none has a text.
QString message();
// Empties cause and reasons, then fills them for the recorded failure.
void cause(QString& cause, QStringList& reasons);

} // namespace zomra::failure_message
