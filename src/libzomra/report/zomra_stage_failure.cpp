#include "libzomra/report/zomra_stage_failure.h"

#include "libzomra/report/zomra_failure_message.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/log/Log.h>

namespace zomra {

bool failStage(const QString& text)
{
    serviceApplicationState()->setProcFailure(1, text, QString());
    log_error() << failure_message::message();
    return false;
}

bool failStageNotBuilt(const char* what)
{
    return failStage(QString::fromLatin1(what) + " is not available in this build.");
}

} // namespace zomra
