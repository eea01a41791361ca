#pragma once
// The process-wide services and their accessors, in one include.

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/framework/CoreServices.h>
#include <zomra/framework/ProcessingResources.h>
#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Service.h>
#include <zomra/framework/StatusBarService.h>
#include <zomra/framework/UsageStatsService.h>
